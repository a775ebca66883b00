#pragma once
// A folder of fake programs put first on PATH for the length of a test, so code that starts
// "xdg-open", "ffmpeg" or a shell by name starts a script the test wrote instead.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/temp_folder.h"

namespace test_support {

struct FakePrograms {
    FakePrograms();  // PATH becomes the folder, then the PATH as it was

    TempFolder folder;
    ScopedEnv path;

    // Writes an executable script: "#!/bin/sh", a line feed, then `script`. Answers its path.
    std::filesystem::path add(std::string_view name, std::string_view script);
    // A program that writes its arguments into `log` (each ended by a NUL byte), reads its
    // standard input to the end into `log` + ".in", then exits with `code`.
    std::filesystem::path add_recorder(std::string_view name, const std::filesystem::path& log, int code = 0);
};

// The arguments written by a recorder, in order; empty when it has not run.
std::vector<std::string> recorded_args(const std::filesystem::path& log);

}  // namespace test_support
