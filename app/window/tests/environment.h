#pragma once
// One temporary home for the whole test program: HOME, XDG_CONFIG_HOME (settings),
// XDG_DATA_HOME (the Trash), XDG_CACHE_HOME (the preview's copies), QUILLORA_LIBRARY and
// ORVANDEL_LIBRARY, set before GLib starts.
#include <filesystem>

namespace window_tests {

struct Environment {
    std::filesystem::path root;
    std::filesystem::path home, config, data, cache, library, shared;
};

// Made once at the start of the program; the folders are emptied between tests by `reset`.
const Environment& prepare_environment();
const Environment& environment();
// Empties the library, the configuration, the cache and the Trash.
void reset();

}  // namespace window_tests
