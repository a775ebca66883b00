// A file input clicked in a real window: the chooser the test puts in answers, titled with what
// the input chooses, and the input's change carries absolute paths, which the page itself never
// sees.
#include "window_fixture.h"

#include "base/testing/temp_folder.h"

#include <fstream>

using namespace ui;
using namespace window_test;
namespace drive = ui::host::testing;

namespace {

// A change replaces got and adds one to changes, so an answer delivered twice shows in the count
// even though the paths look right.
struct PickerProps {
    std::vector<std::string>* got;
    int* changes;
};

Node Picker(const PickerProps& props) {
    // Copies the props, so the handler keeps its pointers after this render's reference is gone;
    // both inputs share it.
    auto changed = [=](Event& e) {
        *props.got = e.files;
        ++*props.changes;
    };
    // The second as the screens make them: a label around a hidden input.
    return div(input(type("file"), cls("songs"), title("Choose songs"), accept(".mp3,audio/mpeg"), multiple(true),
                     inline_style("width: 300px; height: 40px"), on_change(changed)),
               label(cls("more"), inline_style("display: block; width: 300px; height: 40px"), "More\u2026",
                     input(type("file"), hidden(true), accept(".mp3,audio/mpeg"), multiple(true), on_change(changed))));
}

}  // namespace

TEST(FilesWindow, ChangeCarriesTheChosenAbsolutePaths) {
    test_support::TempFolder dir;
    // The space and the ü catch a path handed on still percent-encoded, as in a file URI.
    std::vector<std::string> chosen = {(dir / "first song.mp3").string(), (dir / "zweites Lied ü.mp3").string()};
    for (const auto& path : chosen) std::ofstream(path) << "x";

    struct Case {
        const char* name;
        const char* target;
        // nullopt stands for a cancelled chooser, which must leave changes at 0.
        std::optional<std::vector<std::string>> answer;
        int changes;
        const char* title;
    } cases[] = {
        {"two files chosen", "input.songs", chosen, 1, "Choose songs"},
        {"cancelled", "input.songs", std::nullopt, 0, "Choose songs"},
        {"through a label, the input untitled", "label.more", chosen, 1, "Choose a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ui::host::FileChoice> asked;
        ui::host::Options options;
        options.choose_files = [&](const ui::host::FileChoice& choice) {
            asked.push_back(choice);
            return c.answer;
        };
        std::vector<std::string> got;
        int changes = 0;
        auto w = open_main(component(Picker, {&got, &changes}), options);
        ASSERT_TRUE(w);
        ASSERT_TRUE(drive::wait_for(*w, "document.querySelector('input.songs')"));
        ASSERT_TRUE(drive::click(*w, c.target));
        // Waiting for the question first keeps the cancelled case from passing on a click that
        // never arrived.
        ASSERT_TRUE(ui::host::run_until([&] { return !asked.empty(); }, drive::page_wait)) << "no chooser was asked";
        EXPECT_TRUE(asked[0].multiple);
        EXPECT_EQ(asked[0].title, c.title);
        EXPECT_TRUE(std::ranges::find(asked[0].mime_types, "audio/mpeg") != asked[0].mime_types.end())
            << testing::PrintToString(asked[0].mime_types);
        // Where a change is expected, this returns once it arrives, within 10 s. In the cancelled
        // case the condition stays false, so the loop runs the full 500 ms to let a stray change
        // show. The count below judges the outcome.
        ui::host::run_until([&] { return changes >= c.changes && c.changes > 0; }, c.changes ? 10s : 500ms);
        EXPECT_EQ(changes, c.changes);
        if (c.answer) {
            EXPECT_EQ(got, *c.answer);
        }
        // Closed while asked, got and changes, which the window's callbacks point to, are still
        // alive.
        ui::host::close(*w);
    }
}
