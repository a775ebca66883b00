/*
 * Puts a temporary folder of shell scripts at the front of PATH and reads back what its recorder
 * scripts logged. add writes a script, add_recorder builds its own through add, and recorded_args
 * splits the log at the NUL bytes written after each argument.
 */
#include "base/testing/fake_programs.h"

#include <cstdlib>
#include <fstream>

namespace test_support {
namespace fs = std::filesystem;

namespace {
std::string path_with(const fs::path& first) {
    const char* old = std::getenv("PATH");
    return first.string() + ":" + (old ? old : "/usr/bin:/bin");
}

std::string quoted(const fs::path& p) {
    std::string out = "'";
    // A single quote can't stand inside single quotes, so it closes, escapes and reopens them:
    // it's becomes 'it'\''s'.
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
}  // namespace

FakePrograms::FakePrograms() : path("PATH", path_with(folder.path)) {}

fs::path FakePrograms::add(std::string_view name, std::string_view script) {
    fs::path file = folder / name;
    // The temporary stream closes at the end of this statement, as Linux refuses to execute a file
    // still open for writing.
    std::ofstream(file, std::ios::binary) << "#!/bin/sh\n" << script;
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return file;
}

fs::path FakePrograms::add_recorder(std::string_view name, const fs::path& log, int code) {
    // Written whole under another name and then renamed, so a test that waits for the log
    // never sees half of it.
    std::string l = quoted(log);
    // The rename comes after cat, so once the log appears the ".in" file is complete too.
    return add(name, "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > " + l + ".part\n" +
                         "cat > " + l + ".in\n" + "mv " + l + ".part " + l + "\n" + "exit " +
                         std::to_string(code) + "\n");
}

std::vector<std::string> recorded_args(const fs::path& log) {
    std::vector<std::string> out;
    std::string text = read_text(log);
    size_t at = 0;
    // An empty argument survives as an empty string; bytes after the last NUL are dropped.
    for (size_t nul; (nul = text.find('\0', at)) != std::string::npos; at = nul + 1)
        out.push_back(text.substr(at, nul - at));
    return out;
}

}  // namespace test_support
