#include "engine/script_writer.h"

#include <array>

namespace orvik {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Line breaks of the texts (CR LF from the readers) as LF.
std::string Lines(std::string_view AText) {
    std::string text;
    text.reserve(AText.size());
    for (std::size_t i = 0; i < AText.size(); ++i) {
        if (AText[i] == '\r') {
            text += '\n';
            if (i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
        } else {
            text += AText[i];
        }
    }
    return text;
}

}  // namespace

std::string_view TIsqlScript::WithoutTerminator(std::string_view AText) {
    while (!AText.empty() && (IsBlank(AText.back()) || AText.back() == ';')) AText.remove_suffix(1);
    while (!AText.empty() && IsBlank(AText.front())) AText.remove_prefix(1);
    return AText;
}

std::string TIsqlScript::TerminatorFor(std::string_view AText) {
    const std::string_view text = WithoutTerminator(AText);
    if (text.find(';') == std::string_view::npos) return {};
    static constexpr std::array<std::string_view, 5> kCandidates{"^", "!!", "^^^", "#!#", "@@@TERM@@@"};
    for (const std::string_view candidate : kCandidates)
        if (text.find(candidate) == std::string_view::npos) return std::string(candidate);
    // Not reached by any text a reader writes; a longer marker all the same.
    std::string marker = "@@@TERM@@@";
    while (text.find(marker) != std::string_view::npos) marker += '@';
    return marker;
}

void TIsqlScript::Line(std::string_view AText) {
    FText.append(AText);
    FText += '\n';
}

void TIsqlScript::CloseBlock() {
    if (FTerminator.empty()) return;
    Line("SET TERM ; " + FTerminator);
    FTerminator.clear();
}

void TIsqlScript::Comment(std::string_view AText) {
    std::string text = Lines(AText);
    for (std::size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at + 2))
        text.replace(at, 2, "* /");
    Line("/* " + text + " */");
}

void TIsqlScript::Blank() { Line(""); }

void TIsqlScript::Statement(std::string_view AText) {
    const std::string_view text = WithoutTerminator(AText);
    if (text.empty()) return;
    const std::string terminator = TerminatorFor(text);
    if (terminator != FTerminator) {
        CloseBlock();
        if (!terminator.empty()) {
            Line("SET TERM " + terminator + " ;");
            FTerminator = terminator;
        }
    }
    const std::string end = FTerminator.empty() ? std::string(";") : FTerminator;
    // After a line comment at the end the terminator needs a line of its own.
    // Line breaks as LF: isql takes CR LF for a line end and drops the CR
    // in any case.
    const std::string body = Lines(text);
    const std::size_t lastLine = body.rfind('\n');
    const bool commentAtEnd = body.find("--", lastLine == std::string::npos ? 0 : lastLine) != std::string::npos;
    Line(commentAtEnd ? body + "\n" + end : body + end);
    Line("COMMIT" + end);
    ++FStatements;
}

std::string TIsqlScript::Text() const {
    std::string text = FText;
    if (!FTerminator.empty()) text += "SET TERM ; " + FTerminator + "\n";
    return text;
}

}  // namespace orvik
