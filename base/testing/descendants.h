#pragma once
// What a test started outlives it only by leaving this process: a program the product starts
// on a test's behalf (a window a tool server opens) is detached from its starter and would run
// on, orphaned, with the display and the folders it holds. Made the reaper of orphans, this
// process gets them back as children, to end when the test ends.
#include <chrono>
#include <filesystem>
#include <sys/types.h>
#include <vector>

namespace test_support {

// From here on, the orphans of what this process started become its children.
void adopt_orphans();

// The running processes whose parent is this process and whose program is `program`.
std::vector<pid_t> children_running(const std::filesystem::path& program);

// Asks each to end (SIGTERM), kills what still runs after `grace`, and reaps them all. Answers
// how many had to be killed.
int end_children(const std::vector<pid_t>& children, std::chrono::milliseconds grace = std::chrono::seconds(10));

}  // namespace test_support
