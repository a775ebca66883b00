#pragma once
// The process entry: the application record first, then the tool server for the single
// argument "mcp", else the windowed application.
#include "app/shell/version.h"

namespace quillora {

// The exit status of the process; `windowed` runs the windowed mode.
int main(int argc, char** argv, int (*windowed)());

}  // namespace quillora
