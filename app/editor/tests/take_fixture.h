#pragma once
// A take folder made by the test: its `project.json`, modification times set by hand (no
// sleeps), the file's bytes and time to tell whether something wrote it, and a count of who
// opened it.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

// Counts the opens of one file in a folder, by whoever opens it.
struct Opens {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::string name;
    size_t seen = 0;
    explicit Opens(const std::filesystem::path& file) : name(file.filename()) {
        ::inotify_add_watch(fd, file.parent_path().c_str(), IN_OPEN);
    }
    ~Opens() { ::close(fd); }
    Opens(const Opens&) = delete;
    Opens& operator=(const Opens&) = delete;
    size_t count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                if (e->len > 0 && name == e->name) ++seen;
                at += sizeof(inotify_event) + e->len;
            }
        return seen;
    }
};

inline long seconds_from_now(std::chrono::seconds d) {
    return std::chrono::duration_cast<std::chrono::seconds>((std::chrono::system_clock::now() + d).time_since_epoch()).count();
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
