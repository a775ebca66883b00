/*
 * Starts real programs and checks what comes back. run() does the whole job: it starts the child,
 * feeds its input, gathers both outputs and waits. The streaming tests take the same steps by hand
 * with spawn(), write(), close_input(), read() and wait(), and ended() asks about a child without
 * collecting it. A Child that goes out of scope is killed. Several tests change state of this
 * whole process, such as its environment, descriptor 0 or signal handling, and put most of it back
 * before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "base/process.h"

using namespace base::process;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

Command sh(std::string script) { return Command{.argv = {"/bin/sh", "-c", std::move(script)}}; }

// Running, not a zombie: an orphan's zombie waits for whatever reaps orphans here.
bool alive(pid_t pid) {
    // The line reads "pid (name) state ...", for example "42 (sh) S 1". The name may hold spaces
    // and brackets itself, so the last ')' is sought; the state letter stands two characters after
    // it.
    auto stat = base::files::read("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    auto close = stat->rfind(')');
    return close != std::string::npos && stat->size() > close + 2 && (*stat)[close + 2] != 'Z';
}

// The process id keeps test programs running side by side apart. Within one program every call
// gives the same folder, so each test that uses it removes it at its end.
fs::path temp_folder() {
    auto dir = fs::temp_directory_path() / ("process_test." + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST(Process, ReportsExitCodeSignalAndCollectedText) {
    auto r = run(sh("printf out; printf err >&2; exit 7"));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->code, 7);
    EXPECT_EQ(r->output, "out");
    EXPECT_EQ(r->error, "err");
    EXPECT_FALSE(r->ok());
    EXPECT_EQ(describe(*r), "exited with code 7");

    // $$ is the shell's own process id, so the signal ends the very child being waited for.
    auto killed = run(sh("kill -TERM $$"));
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->signal, SIGTERM);
    EXPECT_EQ(describe(*killed), "was killed by signal 15");
}

TEST(Process, ChattyErrorOutputNeverBlocksTheChild) {
    // 1,000,000 bytes is far beyond a pipe's buffer: a child blocked on it would never exit.
    auto r = run(sh("head -c 1000000 /dev/zero >&2; exit 3"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 3);
    // The full count shows that the text was kept, not just drained to let the child go on.
    EXPECT_EQ(r->error.size(), 1000000u);
}

TEST(Process, InputIsAtItsEndUnlessGiven) {
    // cat returns only at the end of its input. Had the child inherited ours, it could wait there
    // for ever.
    auto r = run(sh("cat; echo done"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output, "done\n");

    Command fed = sh("wc -c");
    fed.input = In::Text;
    // More than a pipe holds by default on Linux, so the text can't be handed over in one go
    // before wc starts reading.
    fed.input_text = std::string(300000, 'x');
    auto counted = run(fed);
    ASSERT_TRUE(counted);
    EXPECT_EQ(std::stoul(counted->output), 300000u);
}

TEST(Process, ArgumentsReachTheProgramUntouchedByAnyShell) {
    auto dir = temp_folder();
    // printf uses its format again for each argument, so the bars show where every argument ends.
    Command c{.argv = {"printf", "%s|", "$(touch M)", "a b", "'q'", ";"}};
    // A shell reading the arguments would run "touch M" in this folder, which is where the check
    // below looks for it.
    c.cwd = dir;
    auto r = run(c);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->output, "$(touch M)|a b|'q'|;|");
    EXPECT_FALSE(fs::exists(dir / "M"));
    fs::remove_all(dir);
}

TEST(Process, MissingProgramIsAnErrorNamingIt) {
    auto r = run(Command{.argv = {"quillora-no-such-program"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Can't start quillora-no-such-program: No such file or directory");
    // A command without even a program name is an error as well.
    EXPECT_FALSE(run(Command{}));
}

TEST(Process, EnvironmentOverrideSetsAndRemoves) {
    ::setenv("QUILLORA_PROCESS_TEST_GONE", "still here", 1);
    // The form ${NAME-unset}, without a colon, answers "unset" only for a variable that does not
    // exist. One that was merely emptied would print nothing.
    Command c = sh("printf '%s/%s' \"$QUILLORA_PROCESS_TEST_SET\" \"${QUILLORA_PROCESS_TEST_GONE-unset}\"");
    c.env = {{"QUILLORA_PROCESS_TEST_SET", "new value"}, {"QUILLORA_PROCESS_TEST_GONE", std::nullopt}};
    auto r = run(c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output, "new value/unset");
    ::unsetenv("QUILLORA_PROCESS_TEST_GONE");
}

TEST(Process, ProgramIsLookedUpInTheOverriddenPath) {
    auto dir = temp_folder();
    {
        // The inner scope writes out and closes the script before it is run. Linux can refuse to
        // start a file that is still open for writing.
        std::ofstream f(dir / "quillora-fake");
        f << "#!/bin/sh\necho fake \"$@\"\n";
    }
    fs::permissions(dir / "quillora-fake", fs::perms::owner_all);
    Command c{.argv = {"quillora-fake", "x"}};
    // The leading colon makes an empty first entry, which must not end the search.
    c.env = {{"PATH", ":" + dir.string() + ":/usr/bin:/bin"}};
    auto r = run(c);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->output, "fake x\n");
    // A folder that does not exist and an empty entry are both passed over on the way to the right
    // one.
    EXPECT_EQ(find_program("quillora-fake", "/nowhere::" + dir.string()), dir / "quillora-fake");
    EXPECT_EQ(find_program("quillora-fake", ""), std::nullopt);
    fs::remove_all(dir);
}

TEST(Process, TimeOutKillsTheWholeGroup) {
    auto dir = temp_folder();
    auto pidfile = dir / "pid";
    // The shell waits on a grandchild that holds the output pipe open.
    Command c = sh("sleep 10 & echo $! > '" + pidfile.string() + "'; wait");
    // Puts the shell and its sleep in one group, so that the kill at the limit reaches both.
    c.own_group = true;
    c.timeout = 300ms;
    auto start = std::chrono::steady_clock::now();
    auto r = run(c);
    auto took = std::chrono::steady_clock::now() - start;
    // Running out of time is not an error result: the outcome is there, with timed_out set and
    // ok() false.
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
    EXPECT_FALSE(r->ok());
    EXPECT_LT(took, 3s);
    pid_t sleeper = std::stoi(base::files::read(pidfile).value());
    // The sleep is not our child, so we can't wait for it. Its end is polled for, up to a second.
    for (int i = 0; i < 100 && alive(sleeper); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(sleeper));
    fs::remove_all(dir);
}

TEST(Process, LeftoverHolderOfThePipeCannotStretchTheWait) {
    // Without a group of its own only the shell is killed; the limit still ends the wait.
    Command c = sh("sleep 20 & exit 0");
    c.timeout = 300ms;
    auto start = std::chrono::steady_clock::now();
    auto r = run(c);
    ASSERT_TRUE(r);
    // The shell itself ended well, and its code is kept although the wait ran into the limit.
    EXPECT_EQ(r->code, 0);
    EXPECT_TRUE(r->timed_out);
    // The wait ends at the limit, give or take a busy machine's scheduling; the sleep would hold
    // the pipe 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, *c.timeout + 5s);
}

TEST(Process, StreamsInputAndOutput) {
    Command c{.argv = {"tr", "a-z", "A-Z"}, .input = In::Pipe, .output = Out::Stream};
    auto child = spawn(c);
    ASSERT_TRUE(child) << child.error().text;
    ASSERT_TRUE(write(*child, "frames "));
    ASSERT_TRUE(write(*child, "flow"));
    // tr ends only when its input does and may hold its output back until then, so reading first
    // could wait for ever.
    close_input(*child);
    std::string got;
    // Smaller than the 11 bytes expected, so the answer has to be put together from several reads.
    char buf[4];
    while (auto n = read(*child, buf)) {
        // Zero bytes mean the end of the stream; a failed read ends the loop through the condition
        // above.
        if (*n == 0) break;
        got.append(buf, *n);
    }
    EXPECT_EQ(got, "FRAMES FLOW");
    auto f = wait(*child);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->ok());
    EXPECT_FALSE(write(*child, "late"));  // input closed by wait
}

TEST(Process, WaitingEndsAStreamNoLongerRead) {
    auto child = spawn(Command{.argv = {"yes"}, .output = Out::Stream});
    ASSERT_TRUE(child);
    char buf[10];
    // Once a byte has arrived, yes is known to be running and writing.
    ASSERT_TRUE(read(*child, buf));
    auto f = wait(*child);  // `yes` would write for ever into a pipe kept open
    ASSERT_TRUE(f);
    EXPECT_EQ(f->signal, SIGPIPE);
    // wait() closed our end of the output, so there is nothing left to read from.
    EXPECT_FALSE(read(*child, buf));
}

TEST(Process, WritingToAnEndedChildIsAnErrorNotDeath) {
    auto child = spawn(Command{.argv = {"/bin/sh", "-c", "exit 0"}, .input = In::Pipe});
    ASSERT_TRUE(child);
    while (::waitpid(child->pid, nullptr, WNOWAIT | WEXITED) < 0 && errno == EINTR) {}
    std::string chunk(1 << 16, 'x');
    base::Result<void> w;
    // Eight chunks make 512 KiB, more than a pipe takes by default, so the writes can't all vanish
    // into its buffer. The loop stops at the first failure and keeps its error.
    for (int i = 0; i < 8 && w; ++i) w = write(*child, chunk);
    ASSERT_FALSE(w);
    EXPECT_NE(w.error().text.find("Broken pipe"), std::string::npos) << w.error().text;
    auto f = wait(*child);
    ASSERT_TRUE(f);
    // A failed write does not use up the child: its exit code is still there to collect.
    EXPECT_EQ(f->code, 0);
}

TEST(Process, DroppedChildIsKilledAndReaped) {
    pid_t pid;
    {
        auto child = spawn(Command{.argv = {"sleep", "10"}, .own_group = true});
        ASSERT_TRUE(child);
        // Copied out because the Child is gone by the time the process is asked about.
        pid = child->pid;
    }
    EXPECT_FALSE(alive(pid));  // reaped, not a zombie
}

TEST(Process, DroppedChildDoesNotWaitForWhatItStarted) {
    auto dir = temp_folder();
    auto pidfile = dir / "pid";
    auto start = std::chrono::steady_clock::now();
    {
        // Without a group of its own only the child dies; the sleep it started keeps the pipes open.
        auto child = spawn(sh("sleep 10 & echo $! > '" + pidfile.string() + "'; exec sleep 10"));
        ASSERT_TRUE(child);
        // Up to 2 s for the file to appear, so that the inner sleep surely exists when the child
        // is dropped.
        for (int i = 0; i < 200 && !fs::exists(pidfile); ++i) std::this_thread::sleep_for(10ms);
    }
    // Both sleeps last 10 s, so a drop that waited for the pipes to close would take longer than
    // this.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Nothing else ends the leftover sleep early. An empty file is skipped because std::stoi
    // throws on it.
    if (auto pid = base::files::read(pidfile); pid && !pid->empty()) ::kill(std::stoi(*pid), SIGKILL);
    fs::remove_all(dir);
}

TEST(Process, ChildSeesOnlyItsThreeDescriptors) {
    int stray = ::open("/dev/null", O_RDONLY);  // opened without O_CLOEXEC on purpose
    // "self" is ls here, which holds whatever its shell was started with. A leaked descriptor
    // would show as one more line.
    auto r = run(sh("ls /proc/self/fd"));
    ::close(stray);
    ASSERT_TRUE(r);
    // 0, 1, 2 and the descriptor ls opens to list the folder.
    EXPECT_EQ(r->output, "0\n1\n2\n3\n");
}

TEST(Process, ChildrenGetTheDefaultSigpipe) {
    ignore_sigpipe();
    // An ignored SIGPIPE survives exec: a child writing into a closed pipe would never die of it.
    auto r = run(Command{.argv = {"grep", "SigIgn", "/proc/self/status"}});
    ASSERT_TRUE(r);
    // The line is a name, a colon, a tab and a hexadecimal mask; stoull skips the tab. Signal n
    // has bit n - 1, so SIGPIPE, 13, is 0x1000.
    auto mask = std::stoull(r->output.substr(r->output.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << r->output;
}

TEST(Process, AChildThatDiesWithItsParentIsStartedAlike) {
    ignore_sigpipe();
    int stray = ::open("/dev/null", O_RDONLY);
    // One script goes through the promises tested singly above: input, folder, environment,
    // descriptors, signals, error text and exit code. Its commands run in the order in which the
    // expected head lists their output.
    Command c = sh("cat; pwd; echo \"$QV\"; ls /proc/self/fd; grep SigIgn /proc/self/status; echo oops >&2; exit 3");
    c.die_with_parent = true;
    c.input = In::Text;
    c.input_text = "in\n";
    c.cwd = "/";
    c.env = {{"QV", "set"}};
    auto r = run(c);
    ::close(stray);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->code, 3);
    EXPECT_EQ(r->error, "oops\n");
    const std::string head = "in\n/\nset\n0\n1\n2\n3\nSigIgn:\t";
    ASSERT_TRUE(r->output.starts_with(head)) << r->output;
    auto mask = std::stoull(r->output.substr(head.size()), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << r->output;

    Command missing{.argv = {"/no/such/program"}, .die_with_parent = true};
    auto failed = spawn(missing);
    // A program that can't be started has to fail in spawn() itself, not show up later as a child
    // with an odd exit code.
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text.find("/no/such/program"), std::string::npos);
    // The program exists, so only the folder can make this fail.
    Command bad_folder{.argv = {"true"}, .cwd = "/no/such/folder", .die_with_parent = true};
    EXPECT_FALSE(spawn(bad_folder));
}

TEST(Process, AChildDiesWithTheThreadThatStartedIt) {
    // The end of the starting thread counts as the parent's death, even while the process lives
    // on. A child started with die_with_parent therefore needs a thread that outlasts it.
    std::optional<Child> kept;
    std::thread([&] {
        auto child = spawn(Command{.argv = {"sleep", "30"}, .die_with_parent = true});
        ASSERT_TRUE(child);
        // Moved out so that the lambda's end does not drop the Child. The drop would kill the
        // process too and hide what is being tested.
        kept = std::move(*child);
    }).join();
    ASSERT_TRUE(kept);
    const auto started = std::chrono::steady_clock::now();
    auto done = wait(*kept);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->signal, SIGKILL);
    // Far less than the 30 s sleep, so the child was killed and did not run out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(Process, EndedTellsWithoutReaping) {
    // The state letter from /proc, as in alive(), or '?' when the process has no entry.
    auto state = [](pid_t pid) {
        auto stat = base::files::read("/proc/" + std::to_string(pid) + "/stat");
        return stat && stat->rfind(')') != std::string::npos ? (*stat)[stat->rfind(')') + 2] : '?';
    };
    // Polls for up to 10 s and asks once more at the end, so the answer is the latest one.
    auto until = [](const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
        return done();
    };

    auto running = spawn(Command{.argv = {"sleep", "30"}});
    ASSERT_TRUE(running);
    EXPECT_FALSE(ended(*running));
    ::kill(running->pid, SIGSTOP);
    // A signal sent by kill() takes effect in its own time, so the stop is waited for before
    // ended() is asked.
    ASSERT_TRUE(until([&] { return state(running->pid) == 'T'; }));
    EXPECT_FALSE(ended(*running)) << "stopped is not ended";
    ::kill(running->pid, SIGKILL);  // a stopped process still dies of it
    ASSERT_TRUE(until([&] { return ended(*running); }));
    EXPECT_EQ(state(running->pid), 'Z') << "ended but still ours until waited for";
    auto killed = wait(*running);
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->signal, SIGKILL);
    // The answer stays the same once wait() has collected the child.
    EXPECT_TRUE(ended(*running));

    // Asking leaves the exit status for wait().
    auto quick = spawn(sh("exit 3"));
    ASSERT_TRUE(quick);
    ASSERT_TRUE(until([&] { return ended(*quick); }));
    // Asked a second time on purpose: the first answer must not have used up the status.
    EXPECT_TRUE(ended(*quick));
    auto exited = wait(*quick);
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->code, 3);

    EXPECT_TRUE(ended(Child{})) << "never started";
}

TEST(Process, APipeThatLandsOnAStandardDescriptorReachesTheChildOpen) {
    // A program started with its input closed: the next pipe takes descriptor 0.
    for (bool dies_with_parent : {false, true}) {
        // Calling dup2 with the same descriptor twice leaves its close-on-exec flag as it was. A
        // pipe end already on 0 would then be shut when the program starts, and cat would find no
        // input.
        SCOPED_TRACE(dies_with_parent ? "dies with its parent" : "started alone");
        // Keeps a copy at 3 or above, out of the way of the standard three. It is negative if our
        // input was closed to begin with, and then there is nothing to put back.
        int kept_input = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
        ::close(0);
        Command c = sh("cat");
        c.input = In::Text;
        c.input_text = "given\n";
        c.die_with_parent = dies_with_parent;
        auto r = run(c);
        // Put back before the checks, since a failed ASSERT returns at once and would leave the
        // later tests without an input.
        if (kept_input >= 0) {
            ::dup2(kept_input, 0);
            ::close(kept_input);
        }
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(r->output, "given\n") << r->error;
        EXPECT_EQ(r->code, 0);
    }
}

namespace {
// Counted inside a signal handler, which can capture nothing and may touch little besides
// lock-free atomics.
std::atomic<int> usr1_seen{0};
}

TEST(Process, AHandledSignalPendingAtTheStartStaysOurs) {
    struct sigaction handler {}, before {};
    handler.sa_handler = [](int) { usr1_seen.fetch_add(1); };
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, &before), 0);
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
    ::raise(SIGUSR1);  // pending in this thread while the child starts
    // The signal stays blocked and pending through both starts.
    for (bool dies_with_parent : {false, true}) {
        Command c = sh("exit 0");
        c.die_with_parent = dies_with_parent;
        auto r = run(c);
        ASSERT_TRUE(r) << r.error().text;
        // The child started with our handler reset and its own pending set empty: it neither runs
        // the handler in our memory nor dies of the signal.
        EXPECT_EQ(r->signal, 0) << dies_with_parent;
        EXPECT_EQ(r->code, 0) << dies_with_parent;
    }
    // A child that shared our memory and ran the handler would have raised this count.
    EXPECT_EQ(usr1_seen.load(), 0);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    // Unblocking delivers a pending signal before pthread_sigmask returns, so there is nothing to
    // wait for.
    EXPECT_EQ(usr1_seen.load(), 1);  // delivered here, once, when unblocked
    ::sigaction(SIGUSR1, &before, nullptr);
}

// Children started from several threads while another changes the environment: each gets a
// whole copy of it. A copy read while a change moves the environment's table reads freed memory.
TEST(Process, ChildrenStartedWhileAnotherThreadChangesTheEnvironmentGetAWholeOne) {
    std::atomic<bool> done{false};
    std::thread changer([&] {
        // New names grow the table, which then moves; removing them shrinks it again.
        for (int round = 0; !done.load(); ++round) {
            for (int i = 0; i < 64; ++i)
                set_environment("QUILLORA_TEST_CHANGING_" + std::to_string(i), std::to_string(round));
            for (int i = 0; i < 64; ++i) set_environment("QUILLORA_TEST_CHANGING_" + std::to_string(i), std::nullopt);
        }
    });
    std::atomic<int> failed{0};
    std::vector<std::thread> starters;
    for (int t = 0; t < 4; ++t)
        starters.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                // This done is the run's result and hides the flag of the same name outside.
                auto done = run(Command{.argv = {"/bin/sh", "-c", "echo \"$QUILLORA_TEST_KEPT\""},
                                        .env = {{"QUILLORA_TEST_KEPT", "kept"}}});
                // Counts a child that did not start as well as one that saw the wrong value.
                if (!done || done->output != "kept\n") ++failed;
            }
        });
    for (auto& s : starters) s.join();
    // Set only after all 400 starts, so the environment keeps changing during every one of them.
    done = true;
    changer.join();
    EXPECT_EQ(failed.load(), 0);
    // The flag is looked at only between rounds, and each round ends by removing its names, so
    // none is left after the join.
    EXPECT_FALSE(environment_value("QUILLORA_TEST_CHANGING_0"));
}
