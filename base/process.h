#pragma once
// The one way the program starts other programs: posix_spawn with an argument list (never a
// shell), standard input from /dev/null unless asked otherwise, collected output drained on
// threads of its own so a chatty child never blocks, no descriptor of ours leaking into the
// child, and every child waited for.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "base/result.h"

namespace base::process {

// Sets (a value) or removes (none) a variable of the program's own environment, which its
// children inherit. Every change the program makes goes through here: a child's environment is
// copied under the same lock, so a change on another thread never moves it mid-copy.
void set_environment(const std::string& name, const std::optional<std::string>& value);
// A variable of the program's own environment, read under that lock.
std::optional<std::string> environment_value(const std::string& name);

// Writing to a closed pipe or socket must be an error value, not the death of the process.
// Idempotent and thread-safe; call it at start-up. spawn() calls it too.
void ignore_sigpipe();

// Standard input: the null device, the caller's own, a pipe the caller writes (write() and
// close_input()), `Command::input_text` fed by a thread of its own, or `Command::input_from`, a
// descriptor the caller keeps owning (another child's streamed output, for a pipeline).
enum class In { Null, Inherit, Pipe, Text, Descriptor };
// Standard output or error: the null device, the caller's own, collected into a text by a
// thread of its own, or (standard output only) a pipe the caller reads with read().
enum class Out { Null, Inherit, Collect, Stream };

struct Command {
    // argv[0] is the program: a path when it holds a slash, else looked up in PATH (the
    // overridden PATH when `env` sets one).
    std::vector<std::string> argv;
    In input = In::Null;
    std::string input_text;  // for In::Text
    int input_from = -1;     // for In::Descriptor
    Out output = Out::Collect;
    Out error = Out::Collect;
    // Changes to the inherited environment: a value sets the variable, none removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::optional<std::filesystem::path> cwd;
    // The child leads a process group of its own, and a kill (time-out, kill(), destruction)
    // reaches everything it started. Without it only the child itself is killed.
    bool own_group = false;
    // The child is killed when the thread that started it ends, the whole process included, so
    // a job's ffmpeg never runs on after a killed parent. Such children are started by hand, as
    // posix_spawn can't ask for that.
    bool die_with_parent = false;
    // For run() and wait(): past this the child (or its group) is killed with SIGKILL. The
    // limit also bounds waiting for collected output after the child has ended, which a
    // grandchild holding the pipe open could otherwise stretch without end.
    std::optional<std::chrono::milliseconds> timeout;
};

struct Finished {
    int code = -1;          // exit code; -1 when ended by a signal
    int signal = 0;         // the signal that ended it, or 0
    bool timed_out = false; // killed at the time-out, or output still open at the time-out
    std::string output;     // collected standard output (Out::Collect)
    std::string error;      // collected standard error (Out::Collect)

    bool ok() const { return code == 0 && signal == 0 && !timed_out; }
};

// "exited with code 3", "was killed by signal 9", "timed out".
std::string describe(const Finished& f);

struct State;  // threads and descriptors of one running child

// A running child. Destroying one that was not waited for kills it (its group with
// own_group) and waits for it, so no child outlives its handle unreaped. One thread may
// write while another reads; wait() and kill() belong to the owning thread.
struct Child {
    pid_t pid = -1;
    std::unique_ptr<State> state;

    Child();
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    ~Child();
};

// Starts the command; the error names the program and the system's reason.
Result<Child> spawn(const Command& command);

// Writes all of the bytes to the child's standard input (In::Pipe). A child that has closed
// its input or ended gives an error.
Result<void> write(Child& child, std::string_view bytes);
// Closes the child's standard input so it sees the end of its input.
void close_input(Child& child);
// Reads standard output (Out::Stream): the count of bytes read, 0 at its end.
Result<size_t> read(Child& child, std::span<char> into);
// Our ends of the child's standard input pipe (In::Pipe) and streamed output (Out::Stream), -1
// when not open, for callers that move bulk data themselves; the child handle still owns them.
int input_descriptor(const Child& child);
int output_descriptor(const Child& child);
// Closes a streamed standard output, so the child gets EPIPE instead of blocking on a full pipe.
void close_output(Child& child);
// What the child has written to a collected standard error (Out::Collect) so far.
std::string error_so_far(const Child& child);
// Kills the child (its group with own_group) with SIGKILL; it must still be waited for.
void kill(Child& child);
// Whether the child has ended, without reaping it: its pid stays the child's until wait(), so a
// signal sent in between never reaches another process.
bool ended(const Child& child);
// Closes the input and a streamed output, waits for the end of the child (killing it at the command's time-out),
// finishes collecting its output and reaps it. Later calls answer the same result.
Result<Finished> wait(Child& child);

// spawn and wait in one step.
Result<Finished> run(const Command& command);

// The program's path: `name` itself when it holds a slash, else the first executable file of
// that name in the folders of `path_value` (a PATH value), else none.
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view path_value);
// The same with the process's own PATH.
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace base::process
