/*
 * Checks how commands are run through a login shell: the arguments it gets, which output counts,
 * the time limit, and the reading of variables from its environment. The fixture writes small fake
 * shells, so the results don't depend on the user's own shell. The limit tests set a marker
 * variable that child processes inherit and then search /proc for it, to prove that nothing the
 * shell started is still running.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/testing/fake_programs.h"
#include "desktop_kit/services/shell.h"

using namespace desktop_kit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Vars = std::map<std::string, std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

// Processes that carry the marker in their environment and are not zombies.
int marked_processes(const std::string& marker) {
    int n = 0;
    for (auto& entry : fs::directory_iterator("/proc")) {
        // This file shows the environment a process was started with. A variable set later with
        // setenv doesn't appear there, so the test process doesn't count itself.
        auto env = test_support::read_text(entry.path() / "environ");
        auto stat = test_support::read_text(entry.path() / "stat");
        // The program name stands in parentheses and may contain ")" itself, so the last one is
        // searched for. The state letter is two characters further: in "12 (a) b) S 1" that is S.
        auto close = stat.rfind(')');
        bool zombie = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
        // A zombie has already ended and only waits to be collected, so it doesn't count as left
        // running.
        if (!zombie && env.find(marker) != std::string::npos) ++n;
    }
    return n;
}

struct ShellTest : ::testing::Test {
    // Must stay above shell, whose initializer uses it: members are initialized in the order they
    // are declared.
    test_support::FakePrograms fakes;
    // A login shell that runs the command with sh, as `SHELL -lc command` would.
    std::string shell = fakes.add("login-sh", "[ \"$1\" = -lc ] || exit 99\nexec /bin/sh -c \"$2\"\n").string();
};

}  // namespace

TEST_F(ShellTest, ShellGetsExactlyLcAndTheCommandWithInputAtItsEnd) {
    auto log = fakes.folder / "args";
    auto recorder = fakes.add_recorder("recording-sh", log);
    // The recorder prints nothing, so the run succeeds with an empty output, which is different
    // from no value.
    EXPECT_EQ(shell::run("echo 'a b'; x", recorder.string()), "");
    // The command arrives as one argument, with its quotes and semicolon untouched.
    EXPECT_EQ(test_support::recorded_args(log), (std::vector<std::string>{"-lc", "echo 'a b'; x"}));
    EXPECT_EQ(test_support::read_text(log.string() + ".in"), "");

    test_support::ScopedEnv shell_var("SHELL", recorder.string());
    EXPECT_EQ(shell::login_shell(), recorder.string());
}

TEST_F(ShellTest, OnlyASuccessfulRunGivesItsOutput) {
    // No value means that the run failed; an empty string is a success without usable text. The
    // bytes \303\251 are é in UTF-8, while \377 can't occur in UTF-8 and costs the whole output,
    // "ok" included.
    struct Case { const char* command; std::optional<std::string> out; } cases[] = {
        {"echo ok", "ok\n"},
        {"echo hi; exit 1", std::nullopt},
        {"echo hi >&2; printf 'caf\\303\\251'", "caf\u00e9"},  // error output discarded
        {"printf '\\377ok'", ""},                              // not UTF-8: empty
    };
    for (auto& c : cases) EXPECT_EQ(shell::run(c.command, shell), c.out) << c.command;
    // A shell that can't be started gives the same result as a failing command.
    EXPECT_EQ(shell::run("echo ok", (fakes.folder / "missing-sh").string()), std::nullopt);
}

TEST_F(ShellTest, DefaultShellWhenShellIsUnsetOrEmpty) {
    for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        test_support::ScopedEnv shell_var("SHELL", value);
        auto s = shell::login_shell();
        // The default differs between machines, so only an absolute path is required.
        EXPECT_FALSE(s.empty());
        EXPECT_EQ(s.front(), '/');
    }
}

TEST_F(ShellTest, LimitKillsEverythingTheShellStarted) {
    std::string marker = "QUILLORA_SHELL_TEST=" + std::to_string(::getpid());
    // The process id keeps test runs going on at the same time from counting each other's
    // processes.
    test_support::ScopedEnv mark("QUILLORA_SHELL_TEST", std::to_string(::getpid()));
    // A shell may replace itself with a lone sleep, but "; true" makes it wait for a child. In the
    // third command the shell ends at once while the background sleep keeps its output open, and
    // the run still counts as too long.
    for (auto command : {"sleep 10", "sleep 10; true", "sleep 10 & echo started"}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(shell::run(command, shell, 500ms), std::nullopt) << command;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << command;
        // Killed processes take a moment to disappear, so the count is polled.
        EXPECT_TRUE(test_support::eventually([&] { return marked_processes(marker) == 0; }, 2s)) << command;
    }
}

TEST_F(ShellTest, LoginShellRunHoldsTheThreeSecondLimit) {
    std::string marker = "QUILLORA_SHELL_LIMIT_TEST=" + std::to_string(::getpid());
    test_support::ScopedEnv mark("QUILLORA_SHELL_LIMIT_TEST", std::to_string(::getpid()));
    test_support::ScopedEnv shell_var("SHELL", shell);
    auto start = std::chrono::steady_clock::now();
    // Given neither shell nor limit, run takes the shell from SHELL and uses its own limit.
    EXPECT_EQ(shell::run("sleep 10; true"), std::nullopt);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 2900ms);  // not cut short: the limit is three seconds
    EXPECT_LT(took, 8s);      // and it holds well before the sleep would end
    EXPECT_TRUE(test_support::eventually([&] { return marked_processes(marker) == 0; }, 2s));
}

TEST_F(ShellTest, LoginVarsAreTrimmedAndNamesAreNeverCode) {
    test_support::TempFolder dir;
    auto planted = dir / "M";
    test_support::ScopedEnv a("QK_SET", "  padded value ");
    test_support::ScopedEnv b("QK_EMPTY", "");
    test_support::ScopedEnv c("QK_BLANK", " \t");
    test_support::ScopedEnv d("QK_NONE", std::nullopt);
    // Pasted between single quotes in a script, this name would close the quote and run touch,
    // creating the planted file. "1X" is no valid variable name because it starts with a digit.
    std::vector<std::string> names = {"QK_SET", "QK_EMPTY", "QK_BLANK", "QK_NONE", "X';touch " + planted.string() + ";'",
                                      "1X", ""};
    // Only QK_SET is left: blank values are dropped after trimming, just like unset ones.
    EXPECT_EQ(shell::login_vars(names, shell), (Vars{{"QK_SET", "padded value"}}));
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_EQ(shell::login_vars({}, shell), Vars{});
}

TEST(ShellVars, ParsingKeepsRequestedNonEmptyValues) {
    std::vector<std::string> names = {"A", "B", "C"};
    // "noise" has no equals sign, C is empty and D was not requested, so all three are dropped.
    // "A=x=y" is split at its first equals sign, and repeated names stay as separate pairs in the
    // order they came.
    EXPECT_EQ(shell::parse_vars("A=1\r\nnoise\n B = two words \nC=\nD=4\nA=x=y\nB=last", names),
              (Pairs{{"A", "1"}, {"B", "two words"}, {"A", "x=y"}, {"B", "last"}}));
    EXPECT_EQ(shell::parse_vars("", names), Pairs{});
}
