// The change dictionary: domain renames plus the user's file entries,
// applied to the texts before they run on the target.
#include <algorithm>
#include <bitset>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "engine/check_recorder.h"
#include "engine/struct_controller.h"
#include "engine/text_encoding.h"
#include "framework/strings.h"

namespace orvik {

namespace {

// Reads the whole file; throws with the file's name and folder when it
// is missing, and with the reason when it cannot be read (a folder of that
// name, no rights).
std::string ReadFile(const std::string& AFileName) {
    namespace fs = std::filesystem;
    const std::string name = fs::path(AFileName).filename().string();
    const std::string folder = fs::absolute(AFileName).parent_path().string();
    std::error_code error;
    // With an error_code, fs::status does not throw. Only a missing path or a folder is reported
    // here; any other trouble shows up when the stream opens or reads.
    const auto status = fs::status(AFileName, error);
    if (status.type() == fs::file_type::not_found)
        throw std::runtime_error(fmt::format(
            "The change dictionary file \"{}\" was not found in the folder \"{}\". Create it there (it may hold "
            "only comment lines) and run again.",
            name, folder));
    if (status.type() == fs::file_type::directory)
        throw std::runtime_error(fmt::format(
            "The change dictionary file \"{}\" in the folder \"{}\" is a folder, not a file.", name, folder));
    auto unreadable = [&](int AError) {
        return std::runtime_error(fmt::format("The change dictionary file \"{}\" in the folder \"{}\" cannot be "
                                              "read: {}.",
                                              name, folder, std::strerror(AError)));
    };
    // errno is cleared so that a nonzero value after the open or the read belongs to this file.
    // When it stays zero, EACCES is reported for the open and EIO for the read.
    errno = 0;
    std::ifstream in(AFileName, std::ios::binary);
    if (!in) throw unreadable(errno != 0 ? errno : EACCES);
    std::ostringstream text;
    text << in.rdbuf();
    // bad() catches a read that failed partway through copying the buffer, which the successful
    // open could not show.
    if (in.bad()) throw unreadable(errno != 0 ? errno : EIO);
    return text.str();
}

// Treats "\r\n", a lone '\r' and a lone '\n' each as one line end. A blank line gives an empty
// string, but a final line end adds no empty line. For example, "a\r\nb\n" gives {"a","b"} and
// "a\n\nb" gives {"a","","b"}.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Folds ASCII letters only. Every other byte, including bytes above 127, comes back unchanged.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Replaces every occurrence of OLD in TEXT by NEW, left to right, without
// searching the replaced text again. False, and TEXT untouched, when OLD
// does not occur.
bool ReplaceAllIn(std::string& text, std::string_view oldText, std::string_view newText, bool ignoreCase) {
    // An empty OLD would match at every position, so it counts as not found and TEXT is left as it
    // was.
    if (oldText.empty()) return false;
    auto find = [&](size_t from) -> size_t {
        if (!ignoreCase) return text.find(oldText, from);
        // When case is ignored, the search compares byte pairs through UpperAscii, so only ASCII
        // letters match across case.
        auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), oldText.begin(),
                              oldText.end(), [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
        return it == text.end() ? std::string::npos : static_cast<size_t>(it - text.begin());
    };
    size_t hit = find(0);
    if (hit == std::string::npos) return false;
    std::string result;
    result.reserve(text.size());
    size_t pos = 0;
    // Each new search starts in the original text just past the last match, so inserted text is
    // never searched again. For example, replacing "A" by "AA" in "AB" gives "AAB" and then stops.
    for (; hit != std::string::npos; hit = find(pos)) {
        result.append(text, pos, hit - pos);
        result += newText;
        pos = hit + oldText.size();
    }
    result.append(text, pos, std::string::npos);
    text = std::move(result);
    return true;
}

std::string ReplaceAll(const std::string& text, const std::string& oldText, const std::string& newText,
                       bool ignoreCase) {
    std::string result = text;
    ReplaceAllIn(result, oldText, newText, ignoreCase);
    return result;
}

// The bytes TEXT holds: an entry can only match where its first byte is
// one of them (in either letter case when case is ignored).
std::bitset<256> BytesOf(const std::string& text) {
    std::bitset<256> bytes;
    // The cast to unsigned char makes bytes above 127 set bits 128 to 255 instead of forming a
    // negative index.
    for (const char c : text) bytes.set(static_cast<unsigned char>(c));
    return bytes;
}

bool MayHold(const std::bitset<256>& bytes, char first, bool ignoreCase) {
    if (bytes.test(static_cast<unsigned char>(first))) return true;
    if (!ignoreCase) return false;
    const char upper = UpperAscii(first);
    // The lower-case form is built from the upper one. For a byte that is not a letter, both forms
    // are the byte itself, so the test repeats the exact check.
    const char lower = (upper >= 'A' && upper <= 'Z') ? static_cast<char>(upper - 'A' + 'a') : upper;
    return bytes.test(static_cast<unsigned char>(upper)) || bytes.test(static_cast<unsigned char>(lower));
}

// The text an entry replaces; file entries carry their running number in
// front: "|||000001|||OLD".
std::string_view KeyText(const std::string& AKey) {
    const std::string_view key(AKey);
    // A key that starts with "|||" loses 12 bytes: the three bars, the six-digit number and the
    // second three bars. Other keys, such as domain names, are used whole. std::min keeps a short
    // key from going past its end.
    return key.rfind("|||", 0) == 0 ? key.substr(std::min<size_t>(12, key.size())) : key;
}

bool HasPositionMarker(const std::string& text) {
    // Looks for '#', three digits and '#'. The condition i + 4 < size keeps the closing '#' inside
    // the text. For example, "a#007#" matches, while "#07#" and a trailing "#12" do not.
    for (size_t i = text.find('#'); i != std::string::npos && i + 4 < text.size(); i = text.find('#', i + 1)) {
        if (std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(text[i + 3])) && text[i + 4] == '#')
            return true;
    }
    return false;
}

}  // namespace

// The map is rebuilt from scratch on every call. FChangeTypes is cleared first so that an
// exception while loading leaves no half-built dictionary from an earlier call.
TStructDomain_Model_List* TStruct_Controller::ConfigChanges(TStructDomain_Model_List* AList) {
    FChangeTypes.clear();
    std::map<std::string, std::string> dctChangeTypes;

    std::unique_ptr<TStructDomain_Model_List> own;
    TStructDomain_Model_List* domains = AList;
    // When no list is passed, the domains are loaded through the DAO. own keeps that list alive
    // until the map has copied from it.
    if (!domains) {
        FStructDomain_DAO->SetConnection(FConnSource);
        own = FStructDomain_DAO->LoadList(TTypeAction::ttaLoad);
        domains = own.get();
    }
    // emplace keeps the first entry when two domains share a name.
    if (domains)
        for (const auto& domain : *domains) dctChangeTypes.emplace(domain->DM_NAME, domain->DM_NAMENEW);

    const std::string prefix = std::string(txt::ChangeTypesPrefix) + FParams.ShortSystemName;
    // File entries go into the same map. Their running number keeps two file lines with the same
    // old text apart. A missing file throws from ReadFile, which ends the whole configuration.
    LoadDictFromFile(dctChangeTypes, prefix + std::string(txt::TextFileExtension));

    // A std::map keeps its keys in byte order, which is the ordinal order.
    FChangeTypes.assign(dctChangeTypes.begin(), dctChangeTypes.end());
    // A check leaves the files of the runs alone.
    if (!FCheck) SaveArrayToFile(FChangeTypes, prefix + std::string(txt::DumpFileSuffix));
    // Returns the caller's pointer, which is null when the list was loaded here, because own frees
    // that list on return.
    return AList;
}

void TStruct_Controller::LoadDictFromFile(std::map<std::string, std::string>& ADict, const std::string& AFileName) {
    const std::string text = DecodeTextFile(ReadFile(AFileName));
    int intCounter = 0;
    for (const auto& line : SplitLines(text)) {
        std::string oldText, newText;
        // Comment lines and lines without '|' are skipped before the counter moves, so numbers run
        // without gaps over the entries that are kept.
        if (!ParseDictionaryLine(line, oldText, newText)) continue;
        ++intCounter;
        const std::string key =
            "|||" + veltra::TVeltraStrings::StrZero(static_cast<std::int64_t>(intCounter), 6, true) + "|||" + oldText;
        // In byte order, '|' sorts after digits and capital letters. File entries therefore follow
        // domain entries whose names begin with those characters, and among themselves they keep
        // file order through the zero-padded number.
        ADict[key] = newText;
    }
}

bool ParseDictionaryLine(const std::string& ALine, std::string& AOld, std::string& ANew) {
    const auto firstNonBlank = ALine.find_first_not_of(" \t");
    // A line whose first non-blank character is '#' is a comment. A line made only of blanks, or
    // an empty line, falls through to the '|' test.
    if (firstNonBlank != std::string::npos && ALine[firstNonBlank] == '#') return false;
    if (ALine.find('|') == std::string::npos) return false;
    // When "|'" appears anywhere in the line, the whole line is read in the quoted form
    // |'OLD'|'NEW'|; otherwise it is read as |OLD|NEW|. Pieces 1 and 2 between the tags become the
    // old and new texts.
    const bool quoted = ALine.find("|'") != std::string::npos;
    const std::string tagStart = quoted ? "|'" : "|";
    const std::string tagEnd = quoted ? "'|" : "|";
    AOld = veltra::TVeltraStrings::ExtractBetweenTags(ALine, tagStart, tagEnd, 1, false, false);
    ANew = veltra::TVeltraStrings::ExtractBetweenTags(ALine, tagStart, tagEnd, 2, false, false);
    return true;
}

std::string ReplaceEvery(const std::string& AText, const std::string& AOld, const std::string& ANew,
                         bool AIgnoreCase) {
    return ReplaceAll(AText, AOld, ANew, AIgnoreCase);
}

std::string DictionaryKeyText(const std::string& AKey) { return std::string(KeyText(AKey)); }

void TStruct_Controller::SaveArrayToFile(const std::vector<TChangePair>& AArray, const std::string& AFileName) {
    // Each pair is written as the key label, the key, the value label and the value, followed by
    // "\r\n". Binary mode writes the "\r\n" as it stands on every platform.
    std::string text;
    for (const auto& [key, value] : AArray)
        text += std::string(txt::DictionaryKey) + key + std::string(txt::DictionaryValue) + value + "\r\n";
    std::ofstream out(AFileName, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(fmt::format("The change dump file \"{}\" cannot be written.", AFileName));
    out << text;
    out.close();
    // The stream is checked again after close, so a write that fails when the buffer is flushed
    // also throws.
    if (!out) throw std::runtime_error(fmt::format("The change dump file \"{}\" cannot be written.", AFileName));
}

std::string TStruct_Controller::ExecuteChanges(const std::string& ASource, bool AClearIndex, bool AIgnoreCase) const {
    std::string text = ASource;
    // The dictionary holds an entry per source domain: most entries cannot
    // occur in a given text, and are passed over without a search.
    std::bitset<256> bytes = BytesOf(text);
    // Entries apply in FChangeTypes order, each one to the text the earlier entries left. A file
    // entry can therefore rewrite what a domain rename produced.
    for (const auto& [key, value] : FChangeTypes) {
        const std::string_view oldText = KeyText(key);
        if (oldText.empty() || !MayHold(bytes, oldText.front(), AIgnoreCase)) continue;
        // The byte set is rebuilt only after a real replacement, because the new text may bring in
        // bytes that later entries start with.
        if (ReplaceAllIn(text, oldText, value, AIgnoreCase)) bytes = BytesOf(text);
    }
    // The marker check avoids 300 needless passes. Only markers #000# to #299# are removed, and
    // always case-sensitively.
    if (AClearIndex && HasPositionMarker(text)) {
        for (int n = 0; n <= 299; ++n) ReplaceAllIn(text, fmt::format("#{:03}#", n), "", false);
    }
    return text;
}

void TStruct_Controller::ExecuteScript(TDBConnection& AConnection, const std::string& AScript) {
    // An empty script is neither recorded nor collected nor run.
    if (AScript.empty()) return;
    if (FCheck) FCheck->Running(AScript);
    // With a collector, the script is handed over and nothing runs on the connection. Without one,
    // each script is committed as soon as it has run.
    if (FScriptCollector) {
        FScriptCollector(AScript);
        return;
    }
    AConnection.ExecSQL(AScript);
    AConnection.Commit();
}

}  // namespace orvik
