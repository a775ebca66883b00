/*
 * Gives tests a folder and environment changes that are undone by destructors, two ways to wait
 * with a limit, and plain reading and writing of whole files. The guards do their work in the
 * constructor and reverse it when they leave scope, so nested changes to one variable unwind in
 * the right order.
 */
#include "base/testing/temp_folder.h"

#include "base/process.h"

#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quillora-test.XXXXXX").string();
    // `mkdtemp` writes the chosen name over the X's in place, so `pattern` holds the real path
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("can't make a temporary folder");
    path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The form with an error code is used so that a failed removal doesn't throw out of a
    // destructor.
    fs::remove_all(path, ec);
}

ScopedEnv::ScopedEnv(std::string name_, std::optional<std::string> value) : name(std::move(name_)) {
    // Through the process layer's lock: a child may be started meanwhile on another thread.
    before = base::process::environment_value(name);
    base::process::set_environment(name, value);
}

ScopedEnv::~ScopedEnv() {
    base::process::set_environment(name, before);
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // One last look, so that work finished during the final sleep still counts.
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool ends_within(std::chrono::milliseconds limit, std::function<void()> work) {
    // Shared with the thread, which may set it long after this function has given up and returned.
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    std::thread([done, work = std::move(work)] {
        work();
        done->set_value();
    }).detach();
    return ended.wait_for(limit) == std::future_status::ready;
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace test_support
