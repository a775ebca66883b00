#pragma once
// The official MCP TypeScript SDK for tests that drive the built executable as an assistant
// does: the client's folder in the build tree, next to the executable, with the SDK installed
// from the lock file when that changed. Test programs running at once take turns through a
// lock on the folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/process.h"
#include "base/result.h"

namespace sdk_client {

inline std::string read_all(const std::filesystem::path& p) {
    std::string out;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

// The folder holding client.mjs and steps.mjs with node_modules beside them.
inline base::Result<std::filesystem::path> prepared(const std::filesystem::path& npm) {
    namespace fs = std::filesystem;
    fs::path source = fs::path(QUILLORA_SOURCE_DIR) / "app" / "mcp" / "tests" / "mcp_client";
    fs::path folder = fs::path(QUILLORA_EXECUTABLE).parent_path() / "mcp_client";
    std::error_code ec;
    fs::create_directories(folder, ec);
    int lock = ::open((folder.parent_path() / "mcp_client.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    auto unlock = [&] {
        if (lock >= 0) ::close(lock);
    };
    bool lock_changed = read_all(source / "package-lock.json") != read_all(folder / "package-lock.json");
    for (auto name : {"package.json", "package-lock.json", "client.mjs", "steps.mjs"})
        fs::copy_file(source / name, folder / name, fs::copy_options::overwrite_existing, ec);
    if (lock_changed || !fs::exists(folder / "node_modules" / "@modelcontextprotocol" / "sdk")) {
        base::process::Command install;
        install.argv = {npm.string(), "ci", "--no-audit", "--no-fund", "--loglevel=error"};
        install.cwd = folder;
        install.timeout = std::chrono::minutes(4);
        auto done = base::process::run(install);
        if (!done || !done->ok()) {
            unlock();
            return base::fail("npm ci failed: " + (done ? done->error : done.error().text));
        }
    }
    unlock();
    return folder;
}

}  // namespace sdk_client
