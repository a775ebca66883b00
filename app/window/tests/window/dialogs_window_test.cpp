// Every modal dialog of the window keeps the keyboard. Each is opened by a real click, then Tab
// and Shift+Tab are pressed 20 times each through the X server: the focus never leaves the
// dialog and each control it lands on shows a focus ring. Escape then closes the dialog, and
// the take behind is byte for byte as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/window/editor_take.h"
#include "app/window/tests/window/waits.h"
#include "base/files.h"
#include "core/events.h"
#include "core/project.h"
#include "desktop_kit/library/merge.h"
#include "export/job/naming.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using namespace quillora::window_tests;
using window_tests::pause_for;

namespace {

// Every file below the folder with its bytes.
std::map<fs::path, std::string> files_of(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path()] = base::files::read(entry.path()).value_or("(unreadable)");
    return files;
}

// A click on the first element matching `selector` whose text is `text`.
bool click_text(ui::host::Window& w, const std::string& selector, const std::string& text) {
    const nlohmann::json sel = selector, want = text;
    auto tagged = drive::query(w, "(() => { const e = [...document.querySelectorAll(" + sel.dump() +
                                      ")].find((e) => e.textContent === " + want.dump() +
                                      "); if (!e) return false; e.scrollIntoView({block: 'nearest'});"
                                      " e.id = 'dialog-opener'; return true; })()");
    return tagged && *tagged == true && drive::click(w, "#dialog-opener").has_value();
}

// The page notes every control that takes the focus: whether it lies inside the dialog and
// shows a ring, and counts the Tab presses that reached it.
std::string watching(const std::string& box) {
    const nlohmann::json sel = box;
    return "(() => { window.focusLog = []; window.tabs = 0;"
           " window.onTab = window.onTab || ((e) => { if (e.code === 'Tab') window.tabs++; });"
           " window.removeEventListener('keydown', window.onTab, true); window.addEventListener('keydown', window.onTab, true);"
           " window.onFocus = window.onFocus || ((e) => { const s = getComputedStyle(e.target);"
           "   const box = document.querySelector(window.focusBox);"
           "   window.focusLog.push({ inside: !!box && box.contains(e.target), ring: s.outlineStyle !== 'none' &&"
           "     parseFloat(s.outlineWidth) >= 1, what: e.target.tagName + '.' + e.target.className + ' ' +"
           "     (e.target.textContent || e.target.value || '').slice(0, 24) }); });"
           " document.removeEventListener('focusin', window.onFocus, true); document.addEventListener('focusin', window.onFocus, true);"
           " window.focusBox = " + sel.dump() + "; return true; })()";
}

struct Dialog {
    const char* name;
    std::function<bool(ui::host::Window&)> open;  // real clicks and keys
    const char* box;                              // the dialog's box while it is open
    const char* closed;                           // true once Escape has closed it
};

}  // namespace

TEST(DialogsWindow, EveryModalDialogKeepsTheFocusAndEscapeClosesIt) {
    window_tests::reset();
    const auto& env = window_tests::environment();
    const fs::path take = env.library / "2026-06-02 10.00.00";
    ASSERT_TRUE(make_still_take(take));
    // A song in the shared library, so the picker offers a row; and a video of the name typed
    // below, so the export dialog asks before replacing it.
    const fs::path song = env.root / "songs" / "Theme.mp3";
    fs::create_directories(song.parent_path());
    ASSERT_TRUE(base::files::write_atomic(song, "ID3 not really"));
    ASSERT_TRUE(desktop_kit::library::add_files({song}));
    const fs::path taken = quillora_export::export_path(take, "taken", quillora_export::Format::Mp4);
    ASSERT_TRUE(base::files::write_atomic(taken, "an earlier export"));

    auto opened = ui::host::open(quillora::window_settings(), quillora::window_root());
    ASSERT_TRUE(opened) << opened.error().text;
    auto& w = **opened;
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, 30s));
    ASSERT_TRUE(drive::wait_for(w, "!!(window.tw && window.tw.track && window.tw.send)", 60s));
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').readyState >= 1", 60s));
    pause_for(1s);  // the editor's first saves, if any, are behind it
    const auto before = files_of(take);

    auto export_name = [](ui::host::Window& w) {
        return drive::query(w, "document.querySelector('.inspector > section.export:last-child')"
                               ".scrollIntoView({block: 'end'}), true")
                   .has_value() &&
               drive::click(w, ".inspector > section.export:last-child .job button.primary") &&
               drive::wait_for(w, "document.activeElement === document.querySelector('.export-name input')", 30s);
    };
    const Dialog dialogs[] = {
        {"settings", [](ui::host::Window& w) { return drive::click(w, ".kit-header button[title=Settings]").has_value(); },
         ".kit-set-window", "!document.querySelector('.kit-set-window')"},
        {"connect", [](ui::host::Window& w) { return drive::click(w, ".kit-header button[title^='Use ']").has_value(); },
         ".kit-connect-window", "!document.querySelector('.kit-connect-window')"},
        {"delete",
         [](ui::host::Window& w) {
             // The row's trash button shows under the pointer.
             auto row = drive::centre_of(w, ".takes > li .name");
             return row && drive::move_pointer(*row) &&
                    drive::wait_for(w, "getComputedStyle(document.querySelector('.takes > li .item-trash')).visibility"
                                       " === 'visible'") &&
                    drive::click(w, ".takes > li .item-trash");
         },
         ".modal", "!document.querySelector('.modal')"},
        {"song picker", [](ui::host::Window& w) { return click_text(w, ".transport button", "+ Music"); },
         ".kit-pick-window", "!document.querySelector('.kit-pick-window')"},
        {"export name", export_name, ".modal", "!document.querySelector('.modal')"},
        {"export replace",
         [&](ui::host::Window& w) {
             return export_name(w) && drive::chord("a", true, false) && drive::type("taken") &&
                    drive::wait_for(w, "document.querySelector('.export-name input').value === 'taken'") &&
                    drive::press("Return") &&
                    drive::wait_for(w, "document.querySelector('.modal h2')?.textContent === 'Replace the existing video?'");
         },
         ".modal", "document.querySelector('.modal h2')?.textContent === 'Export as'"},
    };

    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        const std::string box = std::string("document.querySelector('") + d.box + "')";
        ASSERT_TRUE(d.open(w));
        ASSERT_TRUE(drive::wait_for(w, "!!" + box + " && " + box + ".contains(document.activeElement)", 30s))
            << text_of(w, "document.activeElement.outerHTML.slice(0, 200)");
        EXPECT_EQ(text_of(w, box + ".getAttribute('aria-modal')"), "true");
        ASSERT_TRUE(drive::query(w, watching(d.box)));

        for (int i = 0; i < 20; ++i) ASSERT_TRUE(drive::press("Tab"));
        ASSERT_TRUE(drive::wait_for(w, "window.tabs === 20", 30s)) << number_of(w, "window.tabs");
        drive::screenshot(w, std::string("dialog-") + d.name + ".png");
        ASSERT_TRUE(drive::key_down("Shift_L"));
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(drive::press("Tab"));
        ASSERT_TRUE(drive::key_up("Shift_L"));
        ASSERT_TRUE(drive::wait_for(w, "window.tabs === 40", 30s)) << number_of(w, "window.tabs");
        pause_for(200ms);  // the last focus change reaches the log

        const std::string outside = text_of(w, "JSON.stringify(window.focusLog.filter((f) => !f.inside))");
        const std::string ringless = text_of(w, "JSON.stringify(window.focusLog.filter((f) => !f.ring))");
        EXPECT_EQ(outside, "[]") << "the focus left the dialog";
        EXPECT_EQ(ringless, "[]") << "controls without a focus ring";
        EXPECT_GE(number_of(w, "window.focusLog.length"), 40) << "Tab moved the focus at every press";
        EXPECT_TRUE(drive::query(w, box + ".contains(document.activeElement)").value_or(false) == true);

        ASSERT_TRUE(drive::press("Escape"));
        EXPECT_TRUE(drive::wait_for(w, d.closed, 20s)) << "Escape closes it";
        if (std::string(d.name) == "export replace") {
            // Back in the name step; Escape closes that too.
            ASSERT_TRUE(drive::press("Escape"));
            EXPECT_TRUE(drive::wait_for(w, "!document.querySelector('.modal')", 20s));
        }
        pause_for(300ms);
    }

    // Nothing reached the take behind the dialogs, and no export was made.
    EXPECT_TRUE(files_of(take) == before) << "the take's files changed";
    EXPECT_EQ(base::files::read(taken).value_or(""), "an earlier export");
    EXPECT_TRUE(fs::exists(take));
    ui::host::close(w);
}
