#pragma once
// A take folder made by the test: its `project.json`, modification times set by hand (no
// sleeps), and the file's bytes and time to tell whether something wrote it.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/editor/model/doc.h"
#include "base/testing/temp_folder.h"
#include "core/project.h"

namespace editor_test {

using quillora::editor::Project;

inline Project sample_project(double duration = 60) {
    Project p;
    p.duration = duration;
    p.width = 1920;
    p.height = 1080;
    p.zooms = {{2, 4.5, 1.8f, 0.3f, 0.4f}, {20, 23, 2.0f, 0.7f, 0.6f}};
    p.style.padding = 0.06f;
    return p;
}

// Sets a file's modification time to `seconds` and `nanos` after 1970.
inline void set_time(const std::filesystem::path& file, long seconds, long nanos = 0) {
    timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

struct FileState {
    std::string bytes;
    long seconds = 0, nanos = 0;
    bool operator==(const FileState&) const = default;
};

inline FileState file_state(const std::filesystem::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return {test_support::read_text(file), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

struct Take {
    test_support::TempFolder folder;
    std::filesystem::path file = folder / "project.json";
    explicit Take(const Project& project = sample_project()) {
        (void)project.save(file);
        set_time(file, 1'700'000'000, 0);
    }
    quillora::editor::Doc open() const { return quillora::editor::Doc::create(folder.path, *Project::load(file)); }
};

}  // namespace editor_test
