#pragma once
// The recordings and songs of sound_media.h, made once per test program in a folder of its own.
#include <filesystem>

#include "app/editor/tests/sound_media.h"
#include "base/testing/temp_folder.h"

namespace editor_test {

inline const std::filesystem::path& media() {
    static test_support::TempFolder folder;
    static const bool made = (make_media(folder.path), true);
    (void)made;
    return folder.path;
}

}  // namespace editor_test
