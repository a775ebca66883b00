// Every window and dialog over the editor keeps its keys: each marks itself as a modal dialog,
// which the player's key listener reads before it acts on a key, and Escape closes it wherever
// the focus is inside it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/window/tests/root_page.h"
#include "base/files.h"

using namespace window_tests;
namespace fs = std::filesystem;

namespace {

struct Dialog {
    const char* name;
    std::function<ui::PageElement(ui::Page&)> opener;  // what the person clicks
    const char* box;                                   // the dialog's box
    bool window_escape;  // Escape is heard by a listener on the whole page (the kit's escape hook)
};

auto by_text(const char* selector, const char* text) {
    return [=](ui::Page& page) { return page.find_text(selector, text); };
}
auto by_selector(const char* selector) {
    return [=](ui::Page& page) { return page.find(selector); };
}

const Dialog dialogs[] = {
    {"song picker", by_text(".transport button", "+ Music"), ".kit-pick-window", false},
    {"export dialog", by_text(".inspector section.export button.primary", "Export MP4"), ".modal", false},
    {"delete dialog", by_selector(".takes > li button.item-trash"), ".modal", false},
    {"settings window", by_selector(".kit-header button[title=Settings]"), ".kit-set-window", true},
    {"connect window", by_text(".kit-header button", "MCP"), ".kit-connect-window", true},
};

class DialogKeysTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
};

// The focusable elements of the open dialog, by their place among them.
std::vector<ui::PageElement> focusable(ui::Page& page, const char* box) {
    std::vector<ui::PageElement> all;
    auto dialog = page.find(box);
    for (const char* kind : {"button", "input", "[tabindex]"})
        for (auto& e : dialog.all(kind))
            if (!e.disabled() && e.attr("type") != "file") all.push_back(e);
    return all;
}

}  // namespace

TEST_F(DialogKeysTest, EveryDialogIsModalAndEscapeClosesItFromAnyElement) {
    const fs::path take = make_take("2026-03-01 09.00.00");
    RootPage w;
    ASSERT_TRUE(w->exists(".editor"));
    const std::string project = base::files::read(take / "project.json").value_or("");
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        auto opener = d.opener(*w);
        ASSERT_TRUE(opener);
        w->click(opener);
        ASSERT_TRUE(w->exists(d.box));
        EXPECT_EQ(w->find(d.box).attr("aria-modal"), "true");
        EXPECT_EQ(w->find(d.box).attr("role"), "dialog");
        const size_t count = focusable(*w, d.box).size();
        ASSERT_GT(count, 0u);
        for (size_t i = 0; i < count; ++i) {
            if (!w->exists(d.box)) w->click(d.opener(*w));
            ASSERT_TRUE(w->exists(d.box)) << i;
            auto element = focusable(*w, d.box).at(i);
            w->focus(element);
            if (d.window_escape) {
                auto hook = w->script("_kitEscape");
                ASSERT_TRUE(hook);
                w->send(hook->id, "true");
                w->settle();
            } else {
                w->press(element, "Escape");
            }
            EXPECT_FALSE(w->exists(d.box)) << "Escape on " << element.html();
        }
    }
    EXPECT_EQ(base::files::read(take / "project.json").value_or(""), project);
    EXPECT_TRUE(fs::exists(take));
}
