// What is installed beside orvik-convert agrees with the program: the
// manual page lists exactly the options of --help, and the bash completion,
// which asks the program for its names, completes options, kinds and files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = ORVIK_SOURCE_DIR;

std::string ReadFile(const fs::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs AARGV (no shell) in ACWD; its standard output, or "exit N" appended
// when it fails.
std::string Output(const std::vector<std::string>& AArgv, const fs::path& ACwd = {}) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = AArgv;
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        if (!ACwd.empty() && ::chdir(ACwd.c_str()) != 0) ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "\nexit " + std::to_string(WEXITSTATUS(status));
    return out;
}

std::set<std::string> Matches(const std::string& AText, const std::regex& APattern, int AGroup = 0) {
    std::set<std::string> found;
    for (std::sregex_iterator it(AText.begin(), AText.end(), APattern), end; it != end; ++it)
        found.insert((*it)[AGroup].str());
    return found;
}

std::vector<std::string> Lines(const std::string& AText) {
    std::vector<std::string> lines;
    std::stringstream in(AText);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::regex kOptionName(R"(--[a-z][a-z-]*[a-z])");

// The option names of --help: the first word of its option lines.
std::set<std::string> HelpOptions() {
    std::set<std::string> names;
    for (const auto& line : Lines(Output({ORVIK_CONVERT_PROGRAM, "--help"}))) {
        static const std::regex option(R"(^  (--[a-z][a-z-]*[a-z]))");
        std::smatch m;
        if (std::regex_search(line, m, option)) names.insert(m[1]);
    }
    return names;
}

TEST(CliDocs, TheManualPageListsExactlyTheOptionsOfHelp) {
    const std::set<std::string> help = HelpOptions();
    ASSERT_GT(help.size(), 20u);

    std::string page = ReadFile(kSource / "data" / "man" / "orvik-convert.1.in");
    ASSERT_FALSE(page.empty());
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    // An option's entry is the tag line after .TP; the text may name
    // options anywhere, but only real ones.
    std::set<std::string> entries;
    const auto lines = Lines(page);
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i - 1] == ".TP") entries.merge(Matches(lines[i], kOptionName));
    EXPECT_EQ(entries, help);
    for (const auto& mention : Matches(page, kOptionName))
        EXPECT_TRUE(help.count(mention)) << mention << " is in the manual page but not in --help";

    // Both say where the settings file is when it is not beside the program.
    EXPECT_NE(page.find("$XDG_CONFIG_HOME/orvik-converter/orvik-console.ini"), std::string::npos);
    EXPECT_NE(Output({ORVIK_CONVERT_PROGRAM, "--help"}).find("$XDG_CONFIG_HOME/orvik-converter/orvik-console.ini"),
              std::string::npos);
}

TEST(CliDocs, TheCompletionCompletesOptionsKindsAndFiles) {
    const fs::path folder = fs::path(test::TestEnv::Get().TempDir()) / "completion";
    fs::create_directories(folder);
    std::ofstream(folder / "conv.ini") << "";
    std::ofstream(folder / "console.txt") << "";
    const std::set<std::string> help = HelpOptions();

    struct TCase {
        std::vector<std::string> Words;  // after the program; the last one is completed
        std::set<std::string> Expected;
    };
    const TCase cases[] = {
        {{"--ki"}, {"--kinds"}},
        {{"--"}, help},
        {{"--settings", "x.ini", "--no-c"}, {"--no-change-sysdba", "--no-create-phase"}},
        // The options only the completion asks for are not offered.
        {{"--list"}, {}},
        {{"--kinds", "ta"}, {"tables"}},
        {{"--kinds", "tables,-d"}, {"tables,-data", "tables,-domains", "tables,-descriptions"}},
        {{"--kinds", "+a"}, {"+all"}},
        {{"--kinds", "=", "vi"}, {"views"}},
        {{"--kinds", "="}, {"constraints", "data", "domains", "exceptions", "generators", "procedures", "tables",
                            "triggers", "users", "views", "descriptions", "functions", "privileges", "all", "none"}},
        {{"--settings", "co"}, {"conv.ini", "console.txt"}},
        {{"--settings", "=", "conv"}, {"conv.ini"}},
        {{"--records", ""}, {}},
        {{"--system", "E"}, {}},
    };
    const std::string script = R"(source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _orvik_convert
                                  printf '%s\n' "${COMPREPLY[@]}")";
    for (const auto& c : cases) {
        std::vector<std::string> argv{"bash", "--noprofile", "--norc", "-c", script,
                                      (kSource / "data" / "orvik-convert.bash-completion").string(),
                                      ORVIK_CONVERT_PROGRAM};
        std::string words;
        for (const auto& word : c.Words) {
            argv.push_back(word);
            words += word + " ";
        }
        SCOPED_TRACE(words);
        std::set<std::string> got;
        for (const auto& line : Lines(Output(argv, folder)))
            if (!line.empty()) got.insert(line);
        EXPECT_EQ(got, c.Expected);
    }
}

}  // namespace
}  // namespace orvik
