// The root view in a real window under Xvfb: real clicks switch tabs, a drag of the sidebar's
// handle writes its width once, Super+Shift+2 acts once per press, the layout fills the window
// under the header, and the light look changes the page and the header.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/shell/settings.h"
#include "app/shell/takes.h"
#include "app/window/platform.h"
#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/window/waits.h"
#include "app/window/views/recording.h"
#include "base/files.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/mcp/mcp_connect.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

// Xlib names a macro Status.
using LibraryStatus = desktop_kit::library::Status;

// Last: Xlib's macros (Bool, Status) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using namespace quillora;
using window_tests::wait_until;

namespace {

std::string text_of(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    return v && v->is_string() ? v->get<std::string>() : (v ? v->dump() : "(no answer)");
}

double number_of(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    return v && v->is_number() ? v->get<double>() : -1;
}

fs::path settings_path() { return window_tests::environment().config / "Tarnwick" / "settings.json"; }

const drive::Colour panel{39, 39, 42};

// The look follows the system, which under Xvfb is light: the pictures are taken in the dark one.
void dark_look(ui::host::Window& w) { ASSERT_TRUE(drive::query(w, "document.body.classList.remove('light'), true")); }  // --panel, which the kit's views take as their bar colour

}  // namespace

// Runs before the window exists: its own grab would otherwise be the one holding the keys.
TEST(HotKey, RefusedWhileAnotherClientHoldsIt) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    KeyCode two = XKeysymToKeycode(other, XK_2);
    XGrabKey(other, two, Mod4Mask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    auto calls = platform::desktop_calls({});
    auto refused = calls.hot_key([] {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Another program already uses Super+Shift+2.");
    XCloseDisplay(other);  // its grabs go with it
    auto granted = calls.hot_key([] {});
    EXPECT_TRUE(granted) << (granted ? "" : granted.error().text);
}

// The root view's recordings, counted by a scripted engine.
struct Counted {
    std::atomic<int> started{0}, stopped{0};
    std::atomic<bool> trimmed{false}, clicked_stop{false};
    int starts() const { return started; }
    int stops() const { return stopped; }
};
Counted counted;
Counted* const engine = &counted;

class RootWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        window_tests::reset();
        for (auto name : {"2026-05-01 10.00.00", "2026-05-02 11.30.00"}) {
            fs::create_directories(window_tests::environment().library / name);
            std::ofstream(window_tests::environment().library / name / "screen.mov") << "movie";
            ASSERT_TRUE(takes::create_project({window_tests::environment().library / name, 42, 0, 42, 1920, 1080}));
        }
        // Beside the takes the library watch publishes: another app's recording and a planned post.
        namespace kit = desktop_kit::library;
        std::ofstream(window_tests::environment().root / "voice.m4a") << "x";
        auto voice = kit::Item::create("dunmire:voice", "dunmire", kit::Kind::Audio, "Voice-over, take 3",
                                       LibraryStatus::Polishing)
                         .with_file(window_tests::environment().root / "voice.m4a", kit::Role::Audio);
        voice.date = "2026-05-03";
        voice.tags = {"launch"};
        ASSERT_TRUE(kit::write(window_tests::environment().shared, voice));
        auto idea = kit::Item::create("plan:1-idea", "library", kit::Kind::Blog, "Why we cut the pauses",
                                      LibraryStatus::Planned);
        idea.date = "2026-05-09";
        idea.notes = "Before and after, with the waveform.";
        ASSERT_TRUE(kit::write(window_tests::environment().shared, idea));
        // Recordings are counted, not made: the recording's own window tests make them.
        views::recording::Services services = views::recording::system_services();
        services.engine.start = [](const fs::path&, const quillora_capture::Options& options,
                                   quillora_capture::Events, std::function<void()>) -> base::Result<quillora_capture::Active> {
            engine->trimmed = options.trim_start;
            ++engine->started;
            return quillora_capture::Active{};
        };
        services.engine.finish = [](quillora_capture::Active,
                                    std::optional<quillora_capture::StopClick> clicked) -> base::Result<quillora_capture::Take> {
            engine->clicked_stop = clicked.has_value();
            ++engine->stopped;
            return base::fail("Counted only.");
        };
        auto opened = ui::host::open(window_settings(), ui::provide(services, window_root()));
        ASSERT_TRUE(opened) << opened.error().text;
        window = *opened;
        ASSERT_TRUE(wait_until([] { return ui::host::page_ready(*window); }));
        ASSERT_TRUE(drive::wait_for(*window, "!!document.querySelector('.kit-tabs button')"));
    }
    static void TearDownTestSuite() { window.reset(); }
    static std::shared_ptr<ui::host::Window> window;
};
std::shared_ptr<ui::host::Window> RootWindow::window;

TEST_F(RootWindow, OpensAsConfigured) {
    EXPECT_EQ(ui::host::title(*window), "Quillora 0.1.64");
    EXPECT_EQ(ui::host::inner_size(*window).x, 1280);
    EXPECT_EQ(ui::host::inner_size(*window).y, 820);
    // The stylesheet is the page's first element; the main area under the header fills the rest.
    EXPECT_EQ(text_of(*window, "document.body.firstElementChild.firstElementChild.tagName"), "STYLE");
    double header = number_of(*window, "(() => { const d = document.createElement('div'); d.style.height = "
                                       "'var(--kit-header-h)'; document.body.appendChild(d); "
                                       "const h = d.getBoundingClientRect().height; d.remove(); return h; })()");
    EXPECT_EQ(header, 82);  // the header and the toolbar
    EXPECT_EQ(number_of(*window, "document.querySelector('.app').getBoundingClientRect().height"),
              number_of(*window, "window.innerHeight") - header);
}

TEST_F(RootWindow, RealClicksSwitchTabs) {
    ASSERT_TRUE(drive::click(*window, ".kit-tabs button:nth-child(2)"));
    EXPECT_TRUE(drive::wait_for(*window, "document.querySelector('.kit-tab.kit-on').textContent === 'Library'"));
    EXPECT_TRUE(drive::wait_for(*window, "!!document.querySelector('main.main .shared-pane')"));
    ASSERT_TRUE(drive::click(*window, ".kit-tabs button:nth-child(1)"));
    EXPECT_TRUE(drive::wait_for(*window, "document.querySelector('.kit-tab.kit-on').textContent === 'Takes'"));
}

TEST_F(RootWindow, HandleDragWritesTheWidthOnce) {
    std::error_code ec;
    fs::remove(settings_path(), ec);
    auto at = drive::centre_of(*window, ".sidebar-resizer");
    ASSERT_TRUE(at);
    ASSERT_TRUE(drive::move_pointer(*at));
    ASSERT_TRUE(drive::left_button(true));
    ASSERT_TRUE(drive::wait_for(*window, "!!document.querySelector('.resize-sheet')"));
    ASSERT_TRUE(drive::move_pointer({at->x + 60, at->y}));
    ASSERT_TRUE(drive::move_pointer({at->x + 100, at->y + 20}));
    EXPECT_TRUE(drive::wait_for(*window, "document.querySelector('.sidebar').style.width === '360px'"));
    EXPECT_FALSE(fs::exists(settings_path())) << "written during the drag";
    ASSERT_TRUE(drive::left_button(false));
    ASSERT_TRUE(drive::wait_for(*window, "!document.querySelector('.resize-sheet')"));
    ASSERT_TRUE(wait_until([] { return fs::exists(settings_path()); }));
    auto saved = settings::parse(*base::files::read(settings_path()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sidebar_width, 360);
}

TEST_F(RootWindow, HotKeyActsOncePerPress) {
    // A press starts a recording and the next stops it; neither as a click.
    for (auto k : {"Super_L", "Shift_L", "2"}) ASSERT_TRUE(drive::key_down(k));
    for (auto k : {"2", "Shift_L", "Super_L"}) ASSERT_TRUE(drive::key_up(k));
    ASSERT_TRUE(wait_until([&] { return engine->starts() == 1; }));
    EXPECT_FALSE(engine->trimmed);

    // Held for 1.5 s the server repeats the key; it still acts once.
    for (auto k : {"Super_L", "Shift_L", "2"}) ASSERT_TRUE(drive::key_down(k));
    wait_until([] { return false; }, 1500ms);
    for (auto k : {"2", "Shift_L", "Super_L"}) ASSERT_TRUE(drive::key_up(k));
    wait_until([] { return false; }, 300ms);
    EXPECT_EQ(engine->starts(), 1);
    EXPECT_EQ(engine->stops(), 1);
    EXPECT_FALSE(engine->clicked_stop);
    // No panel for a tray icon here: the hint names the hot key alone.
    EXPECT_TRUE(drive::wait_for(*window, "document.querySelector('.sidebar').textContent.includes('Super+Shift+2 records')"));
}

TEST_F(RootWindow, LightLookChangesThePageAndTheHeader) {
    // The look follows the system, which under Xvfb is light: start from the dark one.
    ASSERT_TRUE(drive::query(*window, "document.body.classList.remove('light'), true"));
    auto dark_bg = text_of(*window, "getComputedStyle(document.body).backgroundColor");
    EXPECT_EQ(dark_bg, "rgb(24, 24, 27)");
    // The page's own background shows at the bottom right, below the header and sidebar.
    const drive::Colour background{24, 24, 27};
    auto corner = [](const drive::Picture& p) { return drive::dominant_colour(p, {p.width - 20, p.height - 20, 20, 20}); };
    auto shot = drive::screenshot_until(*window, "root_window.png", [&](const drive::Picture& p) { return corner(p) == background; });
    ASSERT_TRUE(shot) << shot.error().text;
    EXPECT_EQ(drive::text_of(corner(*shot)), drive::text_of(background));

    std::string header_bg = "getComputedStyle(document.querySelector('.kit-header') || document.querySelector('header')).backgroundColor";
    auto dark_header = text_of(*window, header_bg);
    ASSERT_TRUE(drive::query(*window, "document.body.classList.add('light'), true"));
    EXPECT_EQ(text_of(*window, "getComputedStyle(document.body).backgroundColor"), "rgb(250, 250, 250)");
    EXPECT_NE(text_of(*window, header_bg), dark_header);
    drive::screenshot(*window, "root_window_light.png");
    ASSERT_TRUE(drive::query(*window, "document.body.classList.remove('light'), true"));
}

// The header's region flag keeps the colours of its drawing: the big star of China's flag is
// yellow, not stroked over by the header's icon rule.
TEST_F(RootWindow, TheRegionFlagKeepsItsColours) {
    dark_look(*window);
    ASSERT_TRUE(drive::query(*window, "(() => { const p = document.querySelector('.kit-model polygon'); return !!p; })()")
                    .value_or(false) == true)
        << "the badge shows China's flag";
    EXPECT_EQ(text_of(*window, "getComputedStyle(document.querySelector('.kit-model polygon')).stroke"), "none");
    EXPECT_EQ(text_of(*window, "(() => { const r = document.querySelector('.kit-model svg.kit-flag').getBoundingClientRect();"
                               " return r.width + 'x' + r.height; })()"),
              "18x12");
    // The big star stands at (5, 5) of the flag's 30 × 20.
    const std::string star = "(() => { const r = document.querySelector('.kit-model svg.kit-flag').getBoundingClientRect();"
                             " return [Math.floor(r.left + r.width * 5 / 30), Math.floor(r.top + r.height * 5 / 20)]; })()";
    auto end = std::chrono::steady_clock::now() + drive::page_wait;
    std::array<uint8_t, 3> seen{};
    while (std::chrono::steady_clock::now() < end) {
        auto at = drive::query(*window, star);
        auto shot = drive::screenshot(*window, "region_flag.png");
        if (at && at->is_array() && shot) seen = shot->at((*at)[0].get<int>(), (*at)[1].get<int>());
        if (seen[0] > 200 && seen[1] > 150 && seen[2] < 100) break;
        ui::host::run_until([] { return false; }, 100ms);
    }
    EXPECT_TRUE(seen[0] > 200 && seen[1] > 150 && seen[2] < 100)
        << "the star shows " << int(seen[0]) << "," << int(seen[1]) << "," << int(seen[2]);
}

// The Library tab over the shared library: the takes the watch published and the fixture items,
// painted in the stylesheet's colours, selects included.
TEST_F(RootWindow, LibraryTabShowsTheSharedLibrary) {
    dark_look(*window);
    ASSERT_TRUE(drive::click(*window, ".kit-tabs button:nth-child(2)"));
    ASSERT_TRUE(drive::wait_for(*window, "document.querySelectorAll('.shared-pane .kit-lib-row').length === 4"));
    EXPECT_EQ(text_of(*window, "document.querySelector('.kit-lib-count').textContent"), "4 of 4");
    // The first row and the kind select in the bar colour.
    for (auto element : {".kit-lib-row", ".kit-lib-bar select"}) {
        auto shown = drive::screenshot_showing(*window, "library_tab.png", element, panel);
        EXPECT_TRUE(shown) << shown.error().text;
    }
    EXPECT_EQ(text_of(*window, "getComputedStyle(document.querySelector('.kit-lib-bar select')).color"),
              "rgb(244, 244, 245)");
    ASSERT_TRUE(drive::click(*window, ".kit-tabs button:nth-child(3)"));
    EXPECT_TRUE(drive::wait_for(*window, "!!document.querySelector('.shared-pane .kit-cal') && "
                                         "!document.querySelector('.kit-library')"));
    ASSERT_TRUE(drive::click(*window, ".kit-tabs button:nth-child(1)"));
    EXPECT_TRUE(drive::wait_for(*window, "!document.querySelector('.shared-pane')"));
}

// The header's MCP button opens the assistant dialog; "Copy" puts the configuration entry on the
// desktop's clipboard, unticking the box writes the setting, and Escape closes the dialog.
TEST_F(RootWindow, McpButtonOpensTheAssistantDialog) {
    dark_look(*window);
    ASSERT_TRUE(drive::query(*window, "([...document.querySelectorAll('.kit-header .kit-btn')]"
                                      ".find(b => b.textContent === 'MCP').id = 'mcp-button', true)"));
    ASSERT_TRUE(drive::click(*window, "#mcp-button"));
    ASSERT_TRUE(drive::wait_for(*window, "!!document.querySelector('.kit-connect-window')"));
    // The page is a secure context, so the copy script finds the web clipboard.
    EXPECT_TRUE(drive::wait_for(*window, "window.isSecureContext && !!navigator.clipboard"));
    EXPECT_EQ(text_of(*window, "document.querySelector('.kit-connect-head h2').textContent"),
              "Use Quillora from Claude or Codex");
    // The MCP button's tooltip goes with the pointer, so the picture shows the dialog alone.
    ASSERT_TRUE(drive::move_pointer({5, 5}));
    auto shown = drive::screenshot_showing(*window, "mcp_dialog.png", ".kit-connect-window", panel);
    EXPECT_TRUE(shown) << shown.error().text;

    ASSERT_TRUE(drive::click(*window, ".kit-connect-snippet button.kit-connect-copy"));
    EXPECT_TRUE(drive::wait_for(*window, "document.querySelector('.kit-connect-copy').textContent === 'Copied \u2713'"));
    const std::string want = desktop_kit::mcp::Connect::create("quillora").snippet;
    std::string got;
    wait_until([&] {
        auto text = drive::clipboard_text();
        got = text ? *text : text.error().text;
        return got == want;
    });
    EXPECT_EQ(got, want);

    std::error_code ec;
    fs::remove(settings_path(), ec);
    ASSERT_TRUE(drive::click(*window, ".kit-connect-body > label.check > input"));
    ASSERT_TRUE(wait_until([] { return fs::exists(settings_path()); }));
    auto saved = settings::parse(*base::files::read(settings_path()));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->allow_mcp_recording);
    EXPECT_TRUE(drive::wait_for(*window, "!document.querySelector('.kit-connect-body > label.check > input').checked"));

    ASSERT_TRUE(drive::press("Escape"));
    EXPECT_TRUE(drive::wait_for(*window, "!document.querySelector('.kit-connect-window')"));
    // Opened again, the box shows the saved value.
    ASSERT_TRUE(drive::click(*window, "#mcp-button"));
    ASSERT_TRUE(drive::wait_for(*window, "!!document.querySelector('.kit-connect-window')"));
    EXPECT_TRUE(drive::wait_for(*window, "!document.querySelector('.kit-connect-body > label.check > input').checked"));
    ASSERT_TRUE(drive::click(*window, ".kit-connect-body > label.check > input"));
    EXPECT_TRUE(wait_until([] { return settings::Settings::load().allow_mcp_recording; }));
    ASSERT_TRUE(drive::click(*window, "button.kit-connect-close"));
    EXPECT_TRUE(drive::wait_for(*window, "!document.querySelector('.kit-connect-window')"));
}
