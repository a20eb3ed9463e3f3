// Texts of the window that only exist because a run has its own thread and
// can be stopped by closing the window (the line a stopped run logs is the
// engine's, session_txt::RunStopped).
#pragma once

#include <string_view>

namespace orvik::console::texts {

inline constexpr std::string_view StopRunQuestion =
    "Há um processamento em andamento. Deseja interrompê-lo e fechar a janela?";

}  // namespace orvik::console::texts
