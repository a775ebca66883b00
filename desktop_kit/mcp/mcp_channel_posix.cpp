/*
 * Moves protocol output to its own descriptor, points the standard one at standard error, and
 * reads input by line.
 */
#include "desktop_kit/mcp/mcp_channel.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace desktop_kit::mcp::channel {

Stdio claim() {
    // Text buffered earlier must leave before the descriptor changes its target.
    std::fflush(stdout);
    int copy = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return {stdin, stdout};
    std::FILE* out = fdopen(copy, "w");
    if (!out) {
        close(copy);
        return {stdin, stdout};
    }
    // Done last, so both fallbacks above leave standard output as it was.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return {stdin, out};
}

bool read_line(std::FILE* in, std::string& line) {
    char* data = nullptr;
    size_t room = 0;
    ssize_t n = getline(&data, &room, in);
    if (n < 0) {
        std::free(data);
        return false;
    }
    line.assign(data, static_cast<size_t>(n));
    std::free(data);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return true;
}

}  // namespace desktop_kit::mcp::channel
