#pragma once
// The W3C WebVTT parser, an npm package pinned by the lock file in transcript_validators/, for
// tests that check caption files as an outside player reads them. It is installed into a folder
// of the calling test program's build tree when the lock changed, so a pinned version bump takes
// effect and builds beside each other never share node_modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/process.h"

namespace vtt_validator {

inline std::string contents(const std::filesystem::path& file) { return base::files::read(file).value_or(""); }

// The validator's folder below `build`; a failed install is a test failure.
inline std::filesystem::path prepared(const std::filesystem::path& build) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(QUILLORA_SOURCE_DIR) / "core/tests/transcript_validators";
    const fs::path folder = build / "transcript_validators";
    fs::create_directories(folder);
    const bool lock_changed = contents(source / "package-lock.json") != contents(folder / "package-lock.json");
    for (auto name : {"package.json", "package-lock.json", "validate_vtt.js"})
        fs::copy_file(source / name, folder / name, fs::copy_options::overwrite_existing);
    if (lock_changed || !fs::exists(folder / "node_modules/webvtt-parser")) {
        auto installed = base::process::run({.argv = {"npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"},
                                             .cwd = folder,
                                             .timeout = std::chrono::seconds(180)});
        EXPECT_TRUE(installed && installed->ok())
            << "npm ci failed: " << (installed ? installed->error : installed.error().text);
    }
    return folder;
}

inline bool available() { return base::process::find_program("node") && base::process::find_program("npm"); }

}  // namespace vtt_validator
