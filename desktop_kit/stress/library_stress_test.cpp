// Several processes share one library folder the way the maker's apps do. The helper processes
// are this program run again with QUILLORA_STRESS_ROLE set.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/services/handoff.h"

namespace fs = std::filesystem;
using namespace desktop_kit;
using namespace std::chrono_literals;

namespace {

constexpr int threads_per_writer = 4;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string own_id(int process, int thread) { return "own:" + std::to_string(process) + ":" + std::to_string(thread); }
std::string shared_id(int process) { return "shared:" + std::to_string(process); }

library::Item item(std::string id, std::string title) {
    return library::Item::create(std::move(id), "quillora", library::Kind::Video, std::move(title), library::Status::Ready);
}

// Each thread writes its own item, its process's shared item (one new tag each round) and the
// one item every process writes.
int writer() {
    const fs::path folder = env("STRESS_FOLDER");
    const int index = std::stoi(env("STRESS_INDEX"));
    const int rounds = std::stoi(env("STRESS_ROUNDS"));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_per_writer; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                library::Item shared = item(shared_id(index), "shared");
                shared.tags = {std::to_string(t) + "-" + std::to_string(r)};
                if (!library::upsert_in(folder, item(own_id(index, t), "round " + std::to_string(r))) ||
                    !library::upsert_in(folder, std::move(shared)) ||
                    !library::upsert_in(folder, item("global", "from " + std::to_string(index))))
                    ++failures;
            }
        });
    for (auto& th : threads) th.join();
    return failures > 0 ? 1 : 0;
}

// Parses every item file it sees until the stop file appears; the exit code says whether any
// was unreadable.
int reader() {
    const fs::path folder = env("STRESS_FOLDER");
    const fs::path stop = env("STRESS_STOP");
    int bad = 0;
    for (bool last = false; !last;) {
        last = fs::exists(stop);  // one more pass after the writers ended
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".json") continue;
            if (auto r = library::read_item(it->path()); !r) {
                fprintf(stderr, "%s\n", r.error().text.c_str());
                ++bad;
            }
        }
    }
    return bad > 0 ? 1 : 0;
}

int sender() {
    const fs::path folder = env("STRESS_FOLDER");
    std::mt19937 rng(std::random_device{}());
    for (int i = 0; i < 1000; ++i) {
        base::json::Value v{.kind = base::json::Kind::Object, .keys = {"seq"},
                            .items = {{.kind = base::json::Kind::Number, .text = std::to_string(i)}}};
        if (!handoff::send_in(folder, "quillora", "open", "dunmire", std::move(v), library::now())) return 1;
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 1500));
    }
    return 0;
}

fs::path self() { return fs::read_symlink("/proc/self/exe"); }

base::process::Child helper(const std::string& role, const fs::path& folder, int index = 0, int rounds = 0,
                            const fs::path& stop = {}) {
    auto child = base::process::spawn({
        .argv = {self().string()},
        .output = base::process::Out::Null,
        .error = base::process::Out::Inherit,
        .env = {{"QUILLORA_STRESS_ROLE", role},
                {"STRESS_FOLDER", folder.string()},
                {"STRESS_INDEX", std::to_string(index)},
                {"STRESS_ROUNDS", std::to_string(rounds)},
                {"STRESS_STOP", stop.string()}},
    });
    EXPECT_TRUE(child) << child.error().text;
    return std::move(*child);
}

bool ended_well(base::process::Child& child) {
    auto f = base::process::wait(child);
    return f && f->ok();
}

std::vector<fs::path> leftovers(const fs::path& folder) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".tmp") out.push_back(e.path());
    return out;
}

}  // namespace

TEST(LibraryStress, ProcessesAndThreadsWriteWhileOthersRead) {
    test_support::TempFolder tmp;
    const fs::path folder = tmp / "library";
    const fs::path stop = tmp / "stop";
    constexpr int writers = 6, rounds = 150;
    std::vector<base::process::Child> readers;
    for (int i = 0; i < 2; ++i) readers.push_back(helper("reader", folder, 0, 0, stop));
    std::vector<base::process::Child> children;
    for (int p = 0; p < writers; ++p) children.push_back(helper("writer", folder, p, rounds));
    for (auto& c : children) EXPECT_TRUE(ended_well(c)) << "a writer failed";
    test_support::write_text(stop, "");
    for (auto& c : readers) EXPECT_TRUE(ended_well(c)) << "a reader saw an unreadable item";

    for (int p = 0; p < writers; ++p) {
        for (int t = 0; t < threads_per_writer; ++t) {
            auto own = library::get_in(folder, own_id(p, t));
            ASSERT_TRUE(own);
            EXPECT_EQ(own->title, "round " + std::to_string(rounds - 1));
        }
        auto shared = library::get_in(folder, shared_id(p));
        ASSERT_TRUE(shared);
        std::set<std::string> tags(shared->tags.begin(), shared->tags.end());
        EXPECT_EQ(tags.size(), static_cast<size_t>(threads_per_writer * rounds)) << "process " << p;
    }
    EXPECT_TRUE(library::get_in(folder, "global"));
    EXPECT_EQ(leftovers(folder), std::vector<fs::path>{});
}

TEST(LibraryStress, WritersKilledMidWriteLeaveReadableItems) {
    test_support::TempFolder tmp;
    const fs::path folder = tmp / "library";
    std::mt19937 rng(std::random_device{}());
    constexpr int killed = 10;
    for (int p = 0; p < killed; p += 2) {
        // Two at a time, each killed at its own random moment once both are writing: a loaded
        // machine may take seconds to start them.
        auto a = helper("writer", folder, p, 1000000);
        auto b = helper("writer", folder, p + 1, 1000000);
        ASSERT_TRUE(test_support::eventually(
            [&] {
                return fs::exists(library::file_of(folder, own_id(p, 0))) &&
                       fs::exists(library::file_of(folder, own_id(p + 1, 0)));
            },
            60s))
            << "the writers never wrote";
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 250));
        base::process::kill(a);
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
        base::process::kill(b);
        (void)base::process::wait(a);
        (void)base::process::wait(b);
    }
    for (auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".json") {
            EXPECT_TRUE(library::read_item(e.path())) << e.path();
        } else if (e.path().filename() != ".write.lock") {
            // What a killed writer leaves behind ends in ".tmp", which every app passes over.
            EXPECT_EQ(e.path().extension(), ".tmp") << e.path();
        }
    }

    // Every item whose temporary file was left behind can still be written; a temporary file
    // named by the item and a process id alone is planted as well, so the case is never empty.
    std::vector<std::string> ids{"global"};
    for (int p = 0; p < killed; ++p) {
        ids.push_back(shared_id(p));
        for (int t = 0; t < threads_per_writer; ++t) ids.push_back(own_id(p, t));
    }
    const fs::path global_file = library::file_of(folder, "global");
    test_support::write_text(fs::path(global_file).replace_extension(std::to_string(getpid()) + ".tmp"), "{\"id\": ");
    std::set<std::string> retried;
    for (const fs::path& left : leftovers(folder))
        for (const auto& id : ids)
            if (left.filename().string().find(library::file_of(folder, id).stem().string()) != std::string::npos)
                retried.insert(id);
    EXPECT_TRUE(retried.contains("global"));
    for (const auto& id : retried) {
        library::Item again = item(id, "after the kill");
        auto r = library::upsert_in(folder, again);
        ASSERT_TRUE(r) << id << ": " << r.error().text;
        EXPECT_EQ(library::get_in(folder, id)->title, "after the kill");
    }
    // The next listing takes away what the killed writers left; only the planted file of a
    // writer that still runs (this process) stays.
    (void)library::load_in(folder);
    EXPECT_EQ(leftovers(folder), std::vector<fs::path>{fs::path(global_file).replace_extension(std::to_string(getpid()) + ".tmp")});
}

TEST(LibraryStress, NoHandOffIsLostUnparsed) {
    test_support::TempFolder tmp;
    auto sending = helper("sender", tmp.path);
    const fs::path file = handoff::path_in(tmp.path, "quillora", "open");
    std::vector<int> received;
    int lost = 0;
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while ((received.empty() || received.back() != 999) && std::chrono::steady_clock::now() < limit) {
        const bool there = fs::exists(file);
        auto v = handoff::take_in(tmp.path, "quillora", "open", library::now());
        // Only this process takes and the sender never deletes: a file seen must be taken.
        if (there && !v) ++lost;
        if (v) received.push_back(std::stoi(v->find("seq")->text));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(ended_well(sending));
    EXPECT_EQ(lost, 0);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), 999);
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()) &&
                std::adjacent_find(received.begin(), received.end()) == received.end());
    EXPECT_GT(received.size(), 100u);
    std::vector<fs::path> rest;
    for (auto& e : fs::directory_iterator(tmp.path)) rest.push_back(e.path());
    EXPECT_EQ(rest, std::vector<fs::path>{});
}

int main(int argc, char** argv) {
    const std::string role = env("QUILLORA_STRESS_ROLE");
    if (role == "writer") return writer();
    if (role == "reader") return reader();
    if (role == "sender") return sender();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
