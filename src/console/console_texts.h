// Texts of the window that only exist because a run has its own thread and
// can be stopped by closing the window (the line a stopped run logs is the
// engine's, session_txt::RunStopped), and those of the pre-flight check.
#pragma once

#include <string_view>

namespace orvik::console::texts {

inline constexpr std::string_view StopRunQuestion =
    "Há um processamento em andamento. Deseja interrompê-lo e fechar a janela?";

// The pre-flight check, behind the context menu of "Processar".
inline constexpr std::string_view CheckBefore = "Verificar antes (pré-verificação)...";
inline constexpr std::string_view CheckRowsQuestion =
    "Pré-verificação: a fase de criação roda numa base temporária com as configurações do destino, que é "
    "excluída no fim; o destino não é tocado.\n\nLinhas a copiar de cada tabela (0: só a estrutura):";
inline constexpr std::string_view CheckClean = "Pré-verificação concluída: nada falharia.";
inline constexpr std::string_view CheckFailed =
    "Pré-verificação concluída: {} objeto(s) falhariam, de {} problema(s) de origem. O relatório está no log dos "
    "processos.";
inline constexpr std::string_view CheckNotEnded =
    "A pré-verificação não chegou ao fim. O relatório está no log dos processos.";

}  // namespace orvik::console::texts
