// The takes sidebar in a real window under Xvfb: real clicks select a row, the trash button
// shows only under the pointer, the delete dialog answers Escape and Return from the keyboard
// and moves the take to the Trash, "Import video…" takes the file the window's chooser answers,
// and the sound switch writes the settings file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/shell/settings.h"
#include "app/shell/takes.h"
#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "base/files.h"
#include "base/process.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using namespace quillora;

namespace {

const char* const names[] = {"2026-04-01 09.00.00", "2026-04-02 10.15.00", "2026-04-03 11.30.00"};

std::string text_of(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    return v && v->is_string() ? v->get<std::string>() : (v ? v->dump() : "(no answer)");
}

std::string visibility(ui::host::Window& w, const std::string& selector) {
    return text_of(w, "getComputedStyle(document.querySelector('" + selector + "')).visibility");
}

std::string row(int n) { return ".takes > li:nth-child(" + std::to_string(n) + ")"; }

// The pointer over the row first, so its trash button shows, then a click on the button.
void click_trash(ui::host::Window& w, int n) {
    auto at = drive::centre_of(w, row(n) + " .name");
    ASSERT_TRUE(at);
    ASSERT_TRUE(drive::move_pointer(*at));
    ASSERT_TRUE(drive::wait_for(w, "getComputedStyle(document.querySelector('" + row(n) +
                                       " .item-trash')).visibility === 'visible'"));
    ASSERT_TRUE(drive::click(w, row(n) + " .item-trash"));
    ASSERT_TRUE(drive::wait_for(w, "document.activeElement && document.activeElement.classList.contains('modal')"));
}

}  // namespace

class SidebarWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        window_tests::reset();
        const auto& env = window_tests::environment();
        for (auto name : names) {
            fs::create_directories(env.library / name);
            std::ofstream(env.library / name / "screen.mov") << "movie of " << name;
            ASSERT_TRUE(takes::create_project({env.library / name, 65, 0, 65, 1920, 1080}));
        }
        video = env.root / "outside" / "Product demo.mp4";
        fs::create_directories(video.parent_path());
        base::process::Command c;
        c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25",
                  "-t", "2", "-pix_fmt", "yuv420p", video.string()};
        auto made = base::process::run(c);
        ASSERT_TRUE(made && made->ok()) << (made ? made->error : made.error().text);

        // The dark look, the application's own; the system's here is light.
        drive::prefer_dark(true);
        ui::host::Options options;
        options.choose_files = [](const ui::host::FileChoice&) {
            return std::optional<std::vector<std::string>>({video.string()});
        };
        auto opened = ui::host::open(window_settings(), window_root(), options);
        ASSERT_TRUE(opened) << opened.error().text;
        window = *opened;
        ASSERT_TRUE(ui::host::run_until([] { return ui::host::page_ready(*window); }, drive::page_wait));
        ASSERT_TRUE(drive::wait_for(*window, "document.querySelectorAll('.takes > li').length === 3"));
    }
    static void TearDownTestSuite() { window.reset(); }
    static std::shared_ptr<ui::host::Window> window;
    static fs::path video;
};
std::shared_ptr<ui::host::Window> SidebarWindow::window;
fs::path SidebarWindow::video;

TEST_F(SidebarWindow, ClicksKeysTrashAndImport) {
    auto& w = *window;
    const auto& env = window_tests::environment();
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('" + row(1) + "').className === 'on'"));
    EXPECT_EQ(text_of(w, "document.querySelector('" + row(1) + " .meta').firstChild.textContent"),
              "1:05 \u00B7 1920\u00D71080 \u00B7 12 KB");

    // A click on the second row moves the mark.
    ASSERT_TRUE(drive::click(w, row(2) + " .name"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('" + row(2) + "').className === 'on'"));
    EXPECT_EQ(text_of(w, "document.querySelector('" + row(1) + "').className"), "");

    // The trash button shows under the pointer only.
    auto over = drive::centre_of(w, row(3) + " .name");
    ASSERT_TRUE(over);
    ASSERT_TRUE(drive::move_pointer(*over));
    EXPECT_TRUE(drive::wait_for(w, "getComputedStyle(document.querySelector('" + row(3) +
                                       " .item-trash')).visibility === 'visible'"));
    EXPECT_EQ(visibility(w, row(1) + " .item-trash"), "hidden");
    auto away = drive::centre_of(w, "main.main");
    ASSERT_TRUE(away);
    ASSERT_TRUE(drive::move_pointer(*away));
    EXPECT_TRUE(drive::wait_for(w, "getComputedStyle(document.querySelector('" + row(3) +
                                       " .item-trash')).visibility === 'hidden'"));

    // The dialog for the oldest take, pictured, then Escape from the keyboard, which the page's
    // own listeners (the editor's keys) never see.
    ASSERT_TRUE(drive::query(w, "window.keysOutside = 0, document.addEventListener('keydown', () => "
                                "window.keysOutside++), true"));
    click_trash(w, 3);
    ASSERT_TRUE(drive::wait_for(w, "document.querySelector('.modal .delete-name').textContent === '" +
                                       std::string(names[0]) + "'"));
    ASSERT_TRUE(drive::move_pointer(*away));  // no tooltip in the picture
    // The backdrop darkens the page: its background (24, 24, 27) at 45 %, in the empty corner.
    auto corner = [](const drive::Picture& p) { return drive::dominant_colour(p, {p.width - 20, p.height - 20, 20, 20}); };
    auto shot = drive::screenshot_until(w, "sidebar_window.png", [&](const drive::Picture& p) {
        return corner(p)[0] <= 12 && corner(p)[2] <= 13;
    });
    ASSERT_TRUE(shot) << shot.error().text;
    const auto dark = corner(*shot);
    EXPECT_LE(dark[0], 12) << drive::text_of(dark);
    EXPECT_LE(dark[2], 13) << drive::text_of(dark);
    ASSERT_TRUE(drive::press("Escape"));
    EXPECT_TRUE(drive::wait_for(w, "!document.querySelector('.modal')"));
    EXPECT_TRUE(fs::exists(env.library / names[0]));
    EXPECT_EQ(drive::query(w, "window.keysOutside")->get<int>(), 0);

    // Again, and Return moves it to the Trash.
    click_trash(w, 3);
    ASSERT_TRUE(drive::press("Return"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelectorAll('.takes > li').length === 2"));
    EXPECT_FALSE(drive::query(w, "!!document.querySelector('.modal')")->get<bool>());
    EXPECT_FALSE(fs::exists(env.library / names[0]));
    EXPECT_TRUE(fs::is_directory(env.data / "Trash" / "files" / names[0]));
    EXPECT_TRUE(fs::exists(env.data / "Trash" / "info" / (std::string(names[0]) + ".trashinfo")));
    EXPECT_EQ(text_of(w, "document.querySelector('" + row(2) + "').className"), "on");

    // "Import video…": the chooser answers the made video; the new take is selected.
    ASSERT_TRUE(drive::click(w, "nav.sidebar > header label.link"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelectorAll('.takes > li').length === 3"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.takes > li.on .name').textContent === 'Product demo'"));
    auto project = quillora_core::project::Project::load(env.library / "Product demo" / "project.json");
    ASSERT_TRUE(project) << project.error().text;
    EXPECT_EQ(project->width, 640u);
    EXPECT_EQ(project->height, 360u);
    EXPECT_NEAR(project->duration, 2, 0.2);

    // The sound switch writes the settings file.
    ASSERT_TRUE(drive::click(w, ".record-settings .check input"));
    fs::path settings_file = env.config / "Tarnwick" / "settings.json";
    ASSERT_TRUE(ui::host::run_until([&] { return fs::exists(settings_file); }, drive::page_wait));
    auto saved = settings::parse(*base::files::read(settings_file));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->system_audio);
}

// An error line naming a long path (where no file manager could show a take, say) wraps inside
// the sidebar instead of running past its edge, and its text can be selected to be copied.
TEST_F(SidebarWindow, AnErrorsLongPathWrapsAndCanBeSelected) {
    auto& w = *window;
    ASSERT_TRUE(drive::query(
        w, "(() => { const p = document.createElement('p'); p.className = 'error'; p.id = 'long-path';"
           " p.textContent = 'No file manager is installed to show /home/someone/Videos/' + 'Quillora'.repeat(12) +"
           " '/2026-04-01 09.00.00/screen.mov: install one, such as Nautilus or Thunar.';"
           " document.querySelector('nav.sidebar p.hint').after(p); return true; })()"));
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('long-path').offsetHeight > 0"));
    ui::host::run_until([] { return false; }, 1s);  // the changed page reaches the screen a frame later
    auto shot = drive::screenshot(w, "sidebar_long_path.png");
    ASSERT_TRUE(shot) << shot.error().text;
    const std::string measured = text_of(
        w, "(() => { const p = document.getElementById('long-path'); const s = getComputedStyle(p);"
           " const r = [p.scrollWidth <= p.clientWidth + 1, s.userSelect || s.webkitUserSelect];"
           " p.remove(); return JSON.stringify(r); })()");
    EXPECT_EQ(measured, "[true,\"text\"]");
}
