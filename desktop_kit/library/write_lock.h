#pragma once
// Held around each read-change-write of an item by this program, in every thread and process:
// a change confirmed to one process is never overwritten by another that read the item before
// it. Peers that don't take the lock are still merged as before.
#include <filesystem>
#include <mutex>

namespace desktop_kit::library {

// The process's own mutex (flock is per open file, and threads share none), then an advisory
// lock on ".write.lock" in the folder. Released when destroyed; never held across a wait for
// anything but itself.
struct WriteLock {
    std::unique_lock<std::mutex> thread;
    int fd = -1;  // -1 where the folder or its file system offers no lock

    WriteLock() = default;
    WriteLock(WriteLock&& other) noexcept;
    WriteLock& operator=(WriteLock&&) = delete;
    ~WriteLock();
};

// Waits for the lock. A folder that doesn't exist yet, a file system without locks, or anything
// but a regular file under the lock's name (never followed or waited on) gives only the
// process's own lock: nothing else can be done then, and writing still works.
WriteLock lock_for_writing(const std::filesystem::path& folder);

}  // namespace desktop_kit::library
