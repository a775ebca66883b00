// The sound of whole exports: a graph too long for one argument still reaches the video.
#include <gtest/gtest.h>

#include <atomic>

#include "base/testing/temp_folder.h"
#include "export/job/export.h"
#include "export/sound/sound.h"
#include "export/tests/export_fixture.h"
#include "export/tests/export_probe.h"

namespace quillora_export::sound {
namespace {
namespace fs = std::filesystem;

// The whole export of a take whose sound graph no single argument could hold.
TEST(SoundExport, ATakeWith1500RemovedRangesExportsItsGraphThroughAScript) {
    test_support::TempFolder folder;
    const export_fixture::Recording r{.width = 64, .height = 36, .seconds = 0.3, .fps = 10, .sound = true};
    auto project = export_fixture::plain_project(r);
    for (int k = 0; k < 1500; ++k) project.removed.push_back({0.01 + k * 0.00018, 0.01 + k * 0.00018 + 0.00006});
    auto graph = filter(project.timeline(), true, 1, std::nullopt, 1);
    ASSERT_TRUE(graph);
    ASSERT_GT(graph->size(), 128u * 1024);  // too long for one argument

    const fs::path take = folder / "Take", out = folder / "Take.mp4";
    ASSERT_TRUE(export_fixture::make_take(take, r, project));
    Progress progress;
    std::atomic<bool> cancel{false};
    auto done = export_video(take, out, {.width = 64, .fps = 10}, progress, cancel);
    ASSERT_TRUE(done) << text(done.error());
    EXPECT_EQ(export_probe::count(out, "a"), 1u);
    auto a = export_probe::stream(out, "a");
    EXPECT_NEAR(std::stod(a["duration"]), project.timeline().duration(), 0.1);
}

}  // namespace
}  // namespace quillora_export::sound
