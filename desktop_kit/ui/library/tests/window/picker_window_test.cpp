// The file picker in a real window under Xvfb over a fixture library: typed letters narrow the
// rows, a click picks, "From the disk…" brings two real paths through the host's chooser into
// the library and to the caller, and Escape closes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/temp_folder.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/ui/library/picker.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/ui.h"

namespace {
namespace fs = std::filesystem;
namespace kit = desktop_kit::library;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using desktop_kit::ui::picker::FilePicker;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::write_text;

struct Seen {
    std::vector<std::vector<fs::path>> picks;
    int closes = 0;
    std::vector<ui::host::FileChoice> choices;
};

struct PageProps {
    Seen* seen;
    bool operator==(const PageProps&) const = default;
};

// The application's page with its palette, and the picker over it while it is open.
ui::Node Page(const PageProps& props) {
    auto open = ui::use_signal(true);
    auto want = kit::pick::Want::create("quillora", "Music for this video")
                    .roles({kit::Role::Audio, kit::Role::Source})
                    .extensions({"mp3", "m4a", "wav", "aac", "flac"})
                    .about("Launch demo");
    Seen* seen = props.seen;
    return ui::div(
        ui::inline_style("height: 100vh; background: rgb(24, 24, 27); color: #f4f4f5; --kit-bar: #27272a; "
                         "--kit-line: #3f3f46; --kit-text: #f4f4f5; --kit-muted: #a1a1aa; --kit-accent: #ef4444;"),
        ui::p(ui::inline_style("margin: 0; padding: 16px;"), "The editor behind the picker."),
        open.read() ? ui::component(FilePicker, {want, [seen](std::vector<fs::path> paths) { seen->picks.push_back(paths); },
                                                 [seen, open] {
                                                     ++seen->closes;
                                                     open.set(false);
                                                 }})
                    : ui::Node{});
}

// The page in a window of its own; the host's chooser answers `answer` (none: cancelled), and
// every chooser asked is noted.
base::Result<std::shared_ptr<ui::host::Window>> open_picker(Seen& seen, std::optional<std::vector<std::string>> answer) {
    ui::host::Options options;
    options.choose_files = [&seen, answer](const ui::host::FileChoice& choice) {
        seen.choices.push_back(choice);
        return answer;
    };
    ui::WindowSettings settings;
    settings.title = "Picker";
    settings.width = 900;
    settings.height = 640;
    settings.background = {24, 24, 27};
    return ui::host::open(settings, ui::component(Page, {&seen}), options);
}

std::string text_of(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    return v && v->is_string() ? v->get<std::string>() : (v ? v->dump() : "(no answer)");
}

TEST(PickerWindow, TypeToNarrowClickToPickBringInFromTheDiskEscapeToClose) {
    TempFolder dir;
    ScopedEnv library("ORVANDEL_LIBRARY", (dir / "library").string());
    auto put = [&](kit::Item item) { ASSERT_TRUE(kit::write(dir / "library", item)); };
    struct Song {
        const char *id, *app, *title, *file;
    } songs[] = {
        {"dunmire:1", "dunmire", "The Sound of Bamako", "bamako.mp3"},
        {"dunmire:2", "dunmire", "Launch demo bed", "launch bed.m4a"},
        {"library:3", "library", "Rain on a tin roof", "rain.wav"},
        {"fennoway:4", "fennoway", "<img src=x onerror=alert(1)> \"quoted\"", "quoted.flac"},
    };
    for (const auto& s : songs) {
        write_text(dir / s.file, "x");
        put(kit::Item::create(s.id, s.app, kit::Kind::Audio, s.title, kit::Status::Ready)
                .with_file(dir / s.file, kit::Role::Audio));
    }
    const fs::path chosen_song = dir / "from disk" / "New song.mp3";
    const fs::path chosen_notes = dir / "from disk" / "notes.txt";
    write_text(chosen_song, "x");
    write_text(chosen_notes, "x");

    Seen seen;
    auto opened = open_picker(seen, std::vector<std::string>{chosen_song.string(), chosen_notes.string()});
    ASSERT_TRUE(opened) << opened.error().text;
    auto& w = **opened;
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait));
    ASSERT_TRUE(drive::wait_for(w, "document.querySelectorAll('.kit-pick-row').length === 4"));
    // The hostile title is text, and the search field has the focus.
    EXPECT_TRUE(drive::wait_for(w, "[...document.querySelectorAll('.kit-pick-title')].some(t => "
                                   "t.textContent.startsWith('<img')) && !document.querySelector('.kit-pick-window img')"));
    EXPECT_TRUE(drive::wait_for(w, "document.activeElement === document.querySelector('.kit-pick-window input.kit-lib-search')"));

    ASSERT_TRUE(drive::type("rain"));
    // "rai" already narrows to one row: wait for the last key too.
    ASSERT_TRUE(drive::wait_for(w, "document.querySelector('.kit-pick-window input.kit-lib-search').value === 'rain'"));
    ASSERT_TRUE(drive::wait_for(w, "document.querySelectorAll('.kit-pick-row').length === 1"));
    EXPECT_EQ(text_of(w, "document.querySelector('.kit-pick-row .kit-pick-title').textContent"), "Rain on a tin roof");
    EXPECT_EQ(text_of(w, "document.querySelector('.kit-pick-window input.kit-lib-search').value"), "rain");
    const fs::path png = fs::current_path() / "picker_window.png";
    // The first frame reaches the screen a little after the page says so: the picker in its own
    // background.
    auto painted = drive::screenshot_showing(w, png, ".kit-pick-window", {39, 39, 42});
    ASSERT_TRUE(painted) << painted.error().text;
    std::printf("screenshot: %s\n", png.c_str());

    // The foot's text reads left to right in its right-to-left box: its last character (the
    // sentence's full stop) stays right of its first.
    EXPECT_TRUE(drive::wait_for(w, "(() => { const t = document.querySelector('.kit-pick-path bdi').firstChild;"
                                   " const at = (i) => { const r = document.createRange(); r.setStart(t, i);"
                                   " r.setEnd(t, i + 1); return r.getBoundingClientRect().left; };"
                                   " return at(t.length - 1) > at(0); })()"));
    ASSERT_TRUE(drive::click(w, ".kit-pick-row"));
    ASSERT_TRUE(ui::host::run_until([&] { return seen.picks.size() == 1; }, drive::page_wait));
    EXPECT_EQ(seen.picks[0], std::vector<fs::path>{dir / "rain.wav"});

    // "From the disk…": the host's chooser gives real paths; the song joins the library, and the
    // caller gets both, as the picker hands over whatever was brought in.
    ASSERT_TRUE(drive::click(w, "label.kit-pick-disk"));
    ASSERT_TRUE(ui::host::run_until([&] { return seen.picks.size() == 2; }, drive::page_wait));
    EXPECT_EQ(seen.picks[1], (std::vector<fs::path>{chosen_song, chosen_notes}));
    ASSERT_EQ(seen.choices.size(), 1u);
    EXPECT_FALSE(seen.choices[0].multiple);
    EXPECT_TRUE(kit::get("library:" + chosen_song.string()));
    EXPECT_FALSE(kit::get("library:" + chosen_notes.string()));

    ASSERT_TRUE(drive::click(w, ".kit-pick-window input.kit-lib-search"));
    ASSERT_TRUE(drive::press("Escape"));
    ASSERT_TRUE(drive::wait_for(w, "!document.querySelector('.kit-pick-window')"));
    EXPECT_EQ(seen.closes, 1);
    ui::host::close(w);
}

// With nothing in the library, "From the disk…" is the only way to a song: Tab, pressed through
// the X server, reaches it in the dialog's cycle, and Enter there opens the chooser without
// picking or closing anything.
TEST(PickerWindow, TabReachesFromTheDiskWhichEnterOpens) {
    TempFolder dir;
    ScopedEnv library("ORVANDEL_LIBRARY", (dir / "library").string());
    Seen seen;
    auto opened = open_picker(seen, std::nullopt);  // the chooser is cancelled
    ASSERT_TRUE(opened) << opened.error().text;
    auto& w = **opened;
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait));
    ASSERT_TRUE(drive::wait_for(w, "!!document.querySelector('.kit-pick-empty')"));
    ASSERT_TRUE(drive::wait_for(w, "document.activeElement === document.querySelector('input.kit-lib-search')"));

    // The search field, then every control after it, then round to the first.
    const char* cycle[] = {"label.kit-pick-disk", "button.kit-pick-close", "input.kit-lib-search", "label.kit-pick-disk"};
    for (const char* next : cycle) {
        ASSERT_TRUE(drive::press("Tab"));
        EXPECT_TRUE(drive::wait_for(w, std::string("document.activeElement === document.querySelector('") + next + "')"))
            << "Tab did not reach " << next << "; on " << text_of(w, "document.activeElement.outerHTML.slice(0, 80)");
    }
    auto shot = drive::screenshot(w, fs::current_path() / "picker_tab.png");
    ASSERT_TRUE(shot) << shot.error().text;
    ASSERT_TRUE(drive::press("Return"));
    EXPECT_TRUE(ui::host::run_until([&] { return !seen.choices.empty(); }, drive::page_wait)) << "Enter opened no chooser";
    EXPECT_TRUE(seen.picks.empty());
    EXPECT_EQ(seen.closes, 0);
    EXPECT_TRUE(drive::wait_for(w, "!!document.querySelector('.kit-pick-window')"));
    ui::host::close(w);
}

}  // namespace
