#pragma once
// Ending the tool server on SIGTERM or SIGHUP. A client that gives up closes our input and sends
// SIGTERM soon after, often in the middle of an export: the export is cancelled instead (its
// pipeline removes what it made), and the process ends once it has returned. Without a running
// export the process ends at once.
#include <atomic>

namespace quillora::mcp::stopping {

// The cancel flag every tool export runs with; raised by the signals.
const std::atomic<bool>& cancel();

// Installs the handlers and the thread that ends the process. Once, in the tool-server mode.
void install();

// After a signal, waits for the thread that ends the process: input that closed meanwhile must
// not end it as a success, nor run its exit while that thread removes the export's files.
// Returns at once when no signal came.
void await_end();

// Held for the length of one export: while one is held, a signal waits for it to return.
struct Exporting {
    Exporting();
    ~Exporting();
    Exporting(const Exporting&) = delete;
    Exporting& operator=(const Exporting&) = delete;
};

}  // namespace quillora::mcp::stopping
