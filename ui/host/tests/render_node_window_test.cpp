// The render node that decides how WebKit draws: only a "renderD…" node of the folder counts.
#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/temp_folder.h"
#include "ui/host/host.h"

TEST(RenderNode, OnlyARenderNodeOfTheFolderCounts) {
    struct Case { std::vector<const char*> files; bool usable; } cases[] = {
        {{}, false},
        {{"card0"}, false},
        {{"card0", "renderD128"}, true},
        {{"renderD129"}, true},
        {{"by-path"}, false},
    };
    for (const auto& c : cases) {
        test_support::TempFolder dri;
        for (const char* f : c.files) std::ofstream(dri / f) << "";
        EXPECT_EQ(ui::host::render_node_usable(dri.path), c.usable) << c.files.size() << " files";
    }
    test_support::TempFolder nothing;
    EXPECT_FALSE(ui::host::render_node_usable(nothing / "dri")) << "no such folder";
}
