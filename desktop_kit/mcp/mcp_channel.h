#pragma once
// The operating system's side of the tool server's standard input and output.
#include <cstdio>
#include <string>

namespace desktop_kit::mcp::channel {

struct Stdio {
    std::FILE* in;
    std::FILE* out;
};

// Standard input, and a private copy of standard output for protocol lines; standard error
// takes standard output's place, so stray prints and inherited outputs of children can't
// corrupt the protocol. Falls back to plain standard output when the copy can't be made.
Stdio claim();

// Reads one line into `line` without its line feed; false at the end of input or a read error.
bool read_line(std::FILE* in, std::string& line);

}  // namespace desktop_kit::mcp::channel
