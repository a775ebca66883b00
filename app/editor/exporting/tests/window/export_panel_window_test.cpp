// The export panel in a real window with the application's stylesheet: at the end of the editor
// screen's column, real clicks and keys through the X server choose burned captions, export a
// take with the real ffmpeg (the job block in view as it grows) and meet the replace question
// without a key reaching the player or the column moving when it closes; alone with ffmpeg
// missing, the help's command goes to the X clipboard.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/editor/editor.h"
#include "app/editor/exporting/export_panel.h"
#include "app/editor/tests/window/editor_root.h"
#include "app/shell/settings.h"
#include "base/testing/temp_folder.h"
#include "core/transcript.h"
#include "export/job/export.h"
#include "export/tests/export_fixture.h"
#include "ui/host/tests/window_fixture.h"

using namespace quillora::editor::exporting;
using namespace window_test;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;

namespace {

struct PanelRootProps {
    fs::path take;
    quillora::editor::Doc doc;
    std::shared_ptr<const Calls> calls;
    bool operator==(const PanelRootProps&) const = default;
};

// The panel alone at the end of an editor column, for a job the test answers.
ui::Node PanelRoot(const PanelRootProps& props) {
    using namespace ui;
    return div(cls("app"), style(application_stylesheet()),
               div(cls("editor"), div(cls("canvas"), h1("Take")),
                   aside(cls("inspector"), component(ExportPanel, {props.take, props.doc, props.calls}))));
}

void screenshot(ui::host::Window& w, const std::string& name, const std::string& selector,
                std::array<uint8_t, 3> colour) {
    keep_screenshot(w, "quillora-export-" + name + ".png", selector, colour);
}

constexpr std::array<uint8_t, 3> indigo{99, 102, 241};  // --zoom, the primary buttons and the bar
constexpr std::array<uint8_t, 3> red{239, 68, 68};      // --accent, the danger button

void type_name(const std::string& name) {
    ASSERT_TRUE(drive::chord("a", true, false));
    ASSERT_TRUE(drive::type(name));
}

// The export panel, last in the column (the transcript panel before it shares its look).
const std::string panel = ".inspector > section.export:last-child";

// Brings the export section into the column's view, so the X server's clicks reach it.
bool show_export(ui::host::Window& w) {
    return drive::query(w, "document.querySelector('.inspector > section.export:last-child').scrollIntoView({block: 'end'}), true").has_value();
}

// Whether every element matching `selector` lies wholly inside the column's visible box.
std::string in_view(const std::string& selector) {
    return "(() => { const box = document.querySelector('.inspector').getBoundingClientRect();"
           " const all = [...document.querySelectorAll('" + selector + "')];"
           " return all.length > 0 && all.every((e) => { const r = e.getBoundingClientRect();"
           " return r.top >= box.top && r.bottom <= box.bottom; }); })()";
}

const std::string column_scroll = "document.querySelector('.inspector').scrollTop";

double scroll_of(ui::host::Window& w) {
    auto v = drive::query(w, column_scroll);
    return v && v->is_number() ? v->get<double>() : -1;
}

// Clicks `button` of the export section until the name dialog is up. On a loaded machine the
// column may still be laid out when the click's place is read, and the click lands beside it;
// the dialog being up is what ends the tries, so an opened dialog is never clicked again.
bool open_name_dialog(ui::host::Window& w, const std::string& button) {
    for (int tries = 0; tries < 3; ++tries) {
        if (!show_export(w) || !drive::click(w, button)) continue;
        if (drive::wait_for(w, "!!document.querySelector('.export-name input')"))
            return drive::wait_for(w, "document.activeElement === document.querySelector('.export-name input')");
    }
    return false;
}

}  // namespace

TEST(ExportPanelWindow, InTheEditorBurnedExportAndTheReplaceQuestion) {
    (void)shots_folder();
    test_support::TempFolder folder;
    test_support::ScopedEnv tmp("TMPDIR", folder.path.string());
    test_support::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
    const fs::path take = folder / "Take";
    // Long enough that the export still runs when its picture is taken on a loaded machine.
    const export_fixture::Recording recording{.width = 320, .height = 180, .seconds = 24, .fps = 30};
    ASSERT_TRUE(export_fixture::make_take(take, recording, export_fixture::plain_project(recording)));
    quillora_core::transcript::Transcript spoken;
    spoken.language = "en";
    spoken.segments = {{.start = 0.5, .end = 3, .text = "Hello from the take"}, {.start = 3, .end = 5.5, .text = "Bye"}};
    ASSERT_TRUE(spoken.save(take / "transcript.json"));

    ui::Signal<quillora::settings::Settings> settings{quillora::settings::Settings{}};
    auto w = open_main(ui::component(EditorRoot, {take, settings}), {},
                       ui::WindowSettings{.title = "Export", .width = 1280, .height = 820, .background = {24, 24, 27}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(shows(*w, ".inspector > section.export:last-child .job button.primary", "Export MP4"));
    ASSERT_TRUE(show_export(*w));

    ASSERT_TRUE(drive::click(*w, panel + " .segmented:nth-of-type(4) button:nth-child(3)"));
    ASSERT_TRUE(shows(*w, panel + " button.on[title^='The captions drawn']", "Burned in + files"));
    ASSERT_TRUE(open_name_dialog(*w, panel + " .job button.primary")) << text_of(*w, ".modal");
    type_name("Demo");
    screenshot(*w, "dialog", ".modal button.primary", indigo);
    ASSERT_TRUE(drive::press("Return"));

    // The column stays where the person left it, and the job block, grown at its foot, shows
    // whole: the bar and Cancel, then the Saved line and its buttons. Nothing scrolls it here.
    ASSERT_TRUE(drive::wait_for(*w, "parseFloat(document.querySelector('.progress .bar')?.style.width) > 5"));
    EXPECT_TRUE(drive::wait_for(*w, in_view(".job .progress, .job .buttons button")))
        << "the column's scroll " << scroll_of(*w);
    screenshot(*w, "running", ".progress .bar", indigo);
    ASSERT_TRUE(shows(*w, ".job > p.hint", "Saved Demo.mp4", 120s)) << text_of(*w, ".job");
    EXPECT_TRUE(fs::is_regular_file(folder / "Demo.mp4"));
    EXPECT_TRUE(fs::is_regular_file(folder / "Demo.srt"));
    ASSERT_TRUE(drive::wait_for(*w, "!!document.querySelector('.job button.wide')"));
    EXPECT_TRUE(drive::wait_for(*w, in_view(".job > *"))) << "the column's scroll " << scroll_of(*w);
    screenshot(*w, "saved", ".job .buttons button.primary", indigo);

    // Counts the player's play toggles, to see that keys pressed in the dialog never reach it.
    ASSERT_TRUE(drive::wait_for(*w, "!!(window.tw && window.tw.toggle)"));
    ASSERT_TRUE(drive::query(*w, "(() => { window.toggles = 0; const t = window.tw.toggle; "
                                 "window.tw.toggle = (...a) => { window.toggles++; return t(...a); }; return true; })()"));

    ASSERT_TRUE(open_name_dialog(*w, panel + " .job .buttons button.primary"));
    const double scrolled = scroll_of(*w);
    ASSERT_GT(scrolled, 0) << "the column is scrolled to the panel";
    type_name("Demo");
    ASSERT_TRUE(shows(*w, ".modal p.error", "A video with this name is already there. Export asks before replacing it."));
    ASSERT_TRUE(drive::press("Return"));
    ASSERT_TRUE(shows(*w, ".modal h2", "Replace the existing video?"));
    ASSERT_TRUE(drive::wait_for(*w, "document.activeElement === document.querySelector('.modal')"));
    screenshot(*w, "replace", ".modal button.danger", red);
    ASSERT_TRUE(drive::press("space"));
    ASSERT_TRUE(drive::press("Escape"));
    ASSERT_TRUE(shows(*w, ".modal h2", "Export as"));
    EXPECT_EQ(text_of(*w, ".job > p.hint"), "Saved Demo.mp4");
    ASSERT_TRUE(drive::wait_for(*w, "document.querySelector('.export-name input')?.value === 'Demo'"));
    ASSERT_TRUE(drive::press("Escape"));
    ASSERT_TRUE(drive::wait_for(*w, "!document.querySelector('.modal')"));
    EXPECT_TRUE(drive::wait_for(*w, "window.toggles === 0", 1s));
    // The name field went with the dialog, and the column behind it stayed where it was.
    ui::host::run_until([] { return false; }, std::chrono::milliseconds(500));  // a scroll would follow the removal
    EXPECT_EQ(scroll_of(*w), scrolled);
    ui::host::close(*w);
}

TEST(ExportPanelWindow, FfmpegMissingShowsTheHelpAndCopiesTheCommand) {
    (void)shots_folder();
    test_support::TempFolder folder;
    test_support::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
    fs::create_directories(folder / "Take");
    auto calls = std::make_shared<const Calls>(Calls{
        .export_video = [](const fs::path&, const fs::path&, const quillora_export::Settings&, quillora_export::Progress&,
                           const std::atomic<bool>&) -> quillora_export::Result<void> {
            return std::unexpected(quillora_export::ffmpeg_missing("no network"));
        },
        .send_to_fennoway = nullptr,
    });
    auto doc = quillora::editor::Doc::create(folder / "Take", {});
    auto w = open_main(ui::component(PanelRoot, {folder / "Take", doc, calls}), {},
                       ui::WindowSettings{.title = "Export", .width = 900, .height = 760, .background = {24, 24, 27}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(shows(*w, ".job button.primary", "Export MP4"));
    ASSERT_TRUE(drive::click(*w, ".job button.primary"));
    ASSERT_TRUE(drive::wait_for(*w, "document.activeElement === document.querySelector('.export-name input')"));
    ASSERT_TRUE(drive::press("Return"));
    ASSERT_TRUE(shows(*w, ".job > p.error", "Getting ffmpeg: no network"));
    ASSERT_TRUE(drive::wait_for(*w, "!!document.querySelector('.ffmpeg-help .mcp-copy')"));
    screenshot(*w, "ffmpeg-help", ".job > button.primary", indigo);
    ASSERT_TRUE(drive::click(*w, ".mcp-copy"));
    ASSERT_TRUE(shows(*w, ".mcp-copy", "Copied \u2713"));
    auto copied = drive::clipboard_text();
    ASSERT_TRUE(copied) << copied.error().text;
    EXPECT_EQ(*copied, "sudo apt install ffmpeg");
    ui::host::close(*w);
}
