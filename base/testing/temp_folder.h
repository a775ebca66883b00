#pragma once
// Temporary folders, environment changes and waiting, undone at the end of each test.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A new, empty folder under the system's temporary folder, removed with everything in it.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path path;
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path / name; }
};

// Sets (a value) or removes (none) an environment variable, and puts back what was there.
struct ScopedEnv {
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    std::string name;
    std::optional<std::string> before;
};

// Checks `done` every 5 ms until it holds or `limit` has passed; answers its last result.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Runs `work` on a thread of its own and answers whether it ended within `limit`. A run that
// doesn't is left behind (the test fails instead of hanging), so `work` should hold its own
// copies of what it uses.
bool ends_within(std::chrono::milliseconds limit, std::function<void()> work);

// The file's bytes, or an empty text when it can't be read.
std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& text);

}  // namespace test_support
