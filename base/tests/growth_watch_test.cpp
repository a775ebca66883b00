// A writer watched by its file's growth: one that stops writing, or writes on past its time, is
// ended and told why; one that ends by itself is left to end.
#include <gtest/gtest.h>

#include "base/growth_watch.h"
#include "base/testing/temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

base::process::Child shell(const std::string& script) {
    base::process::Command c;
    c.argv = {"sh", "-c", script};
    c.output = base::process::Out::Null;
    c.error = base::process::Out::Null;
    auto child = base::process::spawn(c);
    EXPECT_TRUE(child) << child.error().text;
    return std::move(*child);
}

}  // namespace

TEST(GrowthWatch, AWriterIsEndedOnlyWhenItStandsStillOrRunsPastItsTime) {
    test_support::TempFolder folder;
    const fs::path file = folder.path / "out";
    const std::string path = "'" + file.string() + "'";
    struct Case {
        const char* what;
        std::string script;
        base::growth_watch::Bounds bounds;
        std::optional<std::string> told;
        std::chrono::milliseconds within;
    };
    const Case cases[] = {
        {"ends by itself", "echo a > " + path + "; sleep 0.2", {1s, 10s}, std::nullopt, 5s},
        {"writes a little, then stands still", "echo a > " + path + "; exec sleep 30", {1s, 20s}, "it stood still for 1 s", 5s},
        // As a program a busy machine is slow to load: standing still is counted from its first write.
        {"starts writing late, then ends", "sleep 1.5; echo a > " + path + "; sleep 0.2", {1s, 10s}, std::nullopt, 5s},
        {"never writes", "exec sleep 30", {1s, 2s}, "it ran past its 2 s", 6s},
        // As on a stalled disk, with a whole run's bound far off as a large input's is.
        {"never writes, with a long run allowed", "exec sleep 30", {1s, 60s, 2s}, "it wrote nothing in 2 s", 6s},
        {"keeps writing past its time", "while :; do echo a >> " + path + "; sleep 0.1; done", {3s, 2s},
         "it ran past its 2 s", 6s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        auto child = shell(c.script);
        const auto began = clock_type::now();
        auto told = base::growth_watch::watch(child, file, c.bounds);
        EXPECT_LT(clock_type::now() - began, c.within);
        EXPECT_EQ(told, c.told);
        auto done = base::process::wait(child);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->signal, c.told ? SIGKILL : 0);
    }
}

TEST(GrowthWatch, TheWholeRunsBoundGrowsWithTheInput) {
    using namespace std::chrono;
    EXPECT_EQ(duration_cast<milliseconds>(base::growth_watch::total_for(20s, 50'000'000, 25e6)), 22s);
    EXPECT_EQ(duration_cast<milliseconds>(base::growth_watch::total_for(20s, 0, 25e6)), 20s);
}
