// The record settings block: the source buttons save at once and look for windows for a window
// source, the window list and its choice, the sound switch, and everything disabled while busy.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/settings.h"
#include "app/window/tests/environment.h"
#include "app/window/views/record_settings.h"
#include "base/files.h"
#include "ui/page.h"

namespace fs = std::filesystem;
using namespace quillora;
using quillora_capture::WindowInfo;
using settings::SourceKind;

namespace {

// Mounts the view alone on a page, with signals the test also holds: it can set the window list
// from outside and read back what the view wrote. The callback only counts and lists nothing. It
// keeps `this`, so a Block has to stay where it was built, and `page` is declared last so that it
// goes first, before the counter and the signals.
struct Block {
    ui::Signal<settings::Settings> settings;
    ui::Signal<std::vector<WindowInfo>> windows;
    ui::Signal<std::optional<uint32_t>> window;
    int refreshes = 0;
    std::unique_ptr<ui::Page> page;

    // The settings go into the signal only, not to disk, so a file found later was written by the
    // view unless the test saved one itself.
    explicit Block(settings::Settings s = {}, bool busy = false) : settings(s) {
        page = std::make_unique<ui::Page>(ui::component(
            views::RecordSettings,
            views::RecordSettingsProps{settings, windows, window, busy, ui::Callback<void()>([this] { ++refreshes; })}));
    }
    ui::Page* operator->() { return page.get(); }
};

// Reads the file back from disk rather than the signal. None stands both for a missing file and
// for one that doesn't parse.
std::optional<settings::Settings> saved() {
    auto text = base::files::read(window_tests::environment().config / "Tarnwick" / "settings.json");
    if (!text) return std::nullopt;
    auto parsed = settings::parse(*text);
    if (!parsed) return std::nullopt;
    return *parsed;
}

class RecordSettingsTest : public testing::Test {
protected:
    // Other tests write a settings file at the path where the window list and busy tests expect
    // none, so each test starts from reset().
    void SetUp() override { window_tests::reset(); }
};

}  // namespace

TEST_F(RecordSettingsTest, SourceButtons) {
    Block b;
    auto buttons = b->all(".record-settings .segmented button");
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].text(), "Screen");
    EXPECT_EQ(buttons[0].attr("title"), "The whole screen the pointer is on");
    EXPECT_EQ(buttons[1].attr("title"), "One window, as it shows on screen: what covers it is recorded too");
    EXPECT_EQ(buttons[2].attr("title"), "Drag across the part to record when you start");
    EXPECT_TRUE(buttons[0].has_class("on"));
    EXPECT_FALSE(b->exists(".window-choice"));

    struct Step {
        const char* button;
        SourceKind source;
        int refreshes;  // in all, after the click
    } steps[] = {
        {"Area", SourceKind::Area, 0},
        {"Screen", SourceKind::Screen, 0},
        {"Window", SourceKind::Window, 1},
        {"Window", SourceKind::Window, 2},  // again, though it already was the source
        {"Area", SourceKind::Area, 2},
    };
    // The steps share one Block, so their order counts: the total of refreshes goes 0, 0, 1, 2 and
    // stays at 2 when Area leaves the window source. The file is read right after each click, with
    // no other save in between.
    for (const auto& s : steps) {
        b->click(b->find_text(".segmented button", s.button));
        EXPECT_EQ(b.settings.peek().source, s.source) << s.button;
        auto file = saved();
        ASSERT_TRUE(file) << s.button;
        EXPECT_EQ(file->source, s.source) << s.button;
        EXPECT_EQ(b.refreshes, s.refreshes) << s.button;
        EXPECT_TRUE(b->find_text(".segmented button", s.button).has_class("on"));
        EXPECT_EQ(b->exists(".window-choice"), s.source == SourceKind::Window);
    }
}

TEST_F(RecordSettingsTest, WindowList) {
    settings::Settings s;
    s.source = SourceKind::Window;
    Block b(s);
    auto options = b->all(".window-choice select option");
    // With no windows listed only the prompt is there; its empty value stands for no choice.
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0].text(), "Choose a window\u2026");
    EXPECT_EQ(options[0].value(), "");
    EXPECT_TRUE(options[0].selected());

    // One row for each form of label: name and title joined by a dash, an empty title that drops
    // the dash, and a false last flag that adds the remark. The id 4000000000 lies above
    // 2147483647, so it would not survive a signed 32-bit number.
    b.windows.set({{"Editor", "notes.txt", 42, true}, {"Terminal", "", 7, true}, {"Player", "Film", 4000000000u, false}});
    // The list was set from outside the page, which has to settle before the new options can be
    // read.
    b->settle();
    options = b->all(".window-choice select option");
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options[1].text(), "Editor \u2014 notes.txt");
    EXPECT_EQ(options[1].value(), "42");
    EXPECT_EQ(options[2].text(), "Terminal");
    EXPECT_EQ(options[3].text(), "Player \u2014 Film (another Space or minimized)");
    EXPECT_EQ(options[3].value(), "4000000000");

    struct Choice {
        const char* value;
        std::optional<uint32_t> window;
    } choices[] = {{"42", 42u}, {"", std::nullopt}, {"4000000000", 4000000000u}, {"7", 7u}};
    // The empty value comes after 42 to show that it clears a choice already made. The checks
    // after the loop rely on 7, the Terminal, being chosen last.
    for (const auto& c : choices) {
        b->choose(".window-choice select", c.value);
        EXPECT_EQ(b.window.peek(), c.window) << c.value;
    }
    EXPECT_TRUE(b->find_text(".window-choice option", "Terminal").selected());
    EXPECT_FALSE(b->find_text(".window-choice option", "Choose a window\u2026").selected());
    EXPECT_FALSE(saved()) << "the chosen window is not saved";

    b->click(".window-choice button");
    EXPECT_EQ(b.refreshes, 1);
    EXPECT_EQ(b->find(".window-choice button").attr("title"), "Look for windows again");
    EXPECT_EQ(b->find(".window-choice button").text(), "\u21BB");
}

// Option values as window ids: an unsigned 32-bit decimal number or nothing.
TEST(RecordSettingsWindowId, ParsesOnlyUnsigned32BitNumbers) {
    // 4294967295 is the largest 32-bit value; one more gives none instead of wrapping round to 0.
    // "0" is an id like others, while empty text is none. A sign, a space or a trailing letter
    // rejects the whole text, so "42x" is not read as 42.
    struct Case {
        const char* value;
        std::optional<uint32_t> id;
    } cases[] = {{"42", 42u},          {"0", 0u},          {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
                 {"", std::nullopt},   {"-1", std::nullopt}, {"+1", std::nullopt},     {"42x", std::nullopt},
                 {" 42", std::nullopt}, {"4.2", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(views::window_id(c.value), c.id) << c.value;
}

TEST_F(RecordSettingsTest, SoundSwitchSavesWithTheOtherKeys) {
    settings::Settings s;
    // The view has no control for these three keys. They are saved first and compared as part of
    // the whole settings below, so a switch that wrote only its own key would fail.
    s.sidebar_width = 333;
    s.ai_region = settings::AiRegion::Europe;
    s.keep_old_app = true;
    ASSERT_TRUE(s.save());
    Block b(s);
    EXPECT_EQ(b->text(".record-settings label.check"), "Record the computer's sound too");
    EXPECT_FALSE(b->find(".check input").checked());
    b->check(".check input[type=checkbox]", true);
    auto file = base::files::read(window_tests::environment().config / "Tarnwick" / "settings.json");
    ASSERT_TRUE(file);
    // The raw text is checked too, which fixes the key's spelling and the space after the colon;
    // parsing alone would accept other spacing.
    EXPECT_NE(file->find("\"system_audio\": true"), std::string::npos) << *file;
    auto back = saved();
    ASSERT_TRUE(back);
    settings::Settings expected = s;
    expected.system_audio = true;
    EXPECT_EQ(*back, expected);
    EXPECT_TRUE(b->find(".check input").checked());
    b->check(".check input[type=checkbox]", false);
    EXPECT_FALSE(saved()->system_audio);
}

TEST_F(RecordSettingsTest, BusyDisablesEveryControl) {
    settings::Settings s;
    // The window source brings in the select and the fourth button, so they can be checked as
    // well.
    s.source = SourceKind::Window;
    Block b(s, true);
    for (auto button : b->all(".record-settings button")) EXPECT_TRUE(button.disabled()) << button.text();
    // Three source buttons and the one that looks for windows again. The count also shows that the
    // loop above didn't pass over too few buttons.
    EXPECT_EQ(b->count(".record-settings button"), 4u);
    EXPECT_TRUE(b->find(".window-choice select").disabled());
    EXPECT_TRUE(b->find(".check input").disabled());
    // The controls are used although disabled: a handler that still ran would change the signal,
    // the counter or the file.
    b->click(b->find_text(".segmented button", "Screen"));
    b->click(".window-choice button");
    b->check(".check input", true);
    EXPECT_EQ(b.settings.peek(), s);
    EXPECT_EQ(b.refreshes, 0);
    EXPECT_FALSE(saved());
}
