// The kit's pieces together in one root: a tab change in the toolbar patches the tabs only.
#include <gtest/gtest.h>

#include <set>

#include "kit_record.h"
#include "sample_root.h"
#include "ui/page.h"

namespace {

// Checks that a tab click patches the tabs and leaves the other pieces alone. collect gathers a
// node's id and those of all its descendants; the test does this for the header, the banners and
// the settings window before the click.
void collect(const ui::Page& page, ui::NodeId id, std::set<ui::NodeId>& out) {
    out.insert(id);
    for (auto child : page.node(id)->children) collect(page, child, out);
}

}  // namespace

TEST(KitRoot, ATabChangePatchesNeitherHeaderNorBanners) {
    kit_record();
    ui::Page page(ui::component(sample::Root));
    ASSERT_TRUE(page.exists(".kit-set-window"));
    std::set<ui::NodeId> untouched;
    collect(page, page.find("header.kit-header").id, untouched);
    collect(page, page.find(".kit-banners").id, untouched);
    collect(page, page.find(".kit-set-backdrop").id, untouched);
    // Drains the patches made so far, so the next take holds only the click's.
    page.take_patches();

    page.click(page.find_text(".kit-tab", "Library"));
    auto patches = page.take_patches();
    // An empty list would pass the loop below without proving anything.
    ASSERT_FALSE(patches.empty());
    for (auto& p : patches) {
        EXPECT_FALSE(untouched.contains(p.id)) << ui::to_json({p});
        EXPECT_FALSE(untouched.contains(p.parent)) << ui::to_json({p});
    }
    EXPECT_TRUE(page.find_text(".kit-tab", "Library").has_class("kit-on"));
}
