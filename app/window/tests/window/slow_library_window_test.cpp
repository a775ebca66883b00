// A takes library on a disk that answers slowly: the window reads the list off its UI thread,
// so it opens, answers the page and switches tabs while the reading waits, says neither "No
// recordings yet." nor "Record something to start editing." before the list is known, and
// then shows the takes with the newest selected.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "app/shell/takes.h"
#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/window/waits.h"
#include "app/window/views/recording.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using namespace quillora;
using window_tests::wait_until;

namespace {

// The list's reading, held until the test lets it go; past `limit` it goes by itself, so that
// a window that waited for it on its UI thread fails the test instead of hanging it.
struct Held {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    bool timed_out = false;
    int readings = 0;

    std::vector<takes::Entry> list(std::chrono::seconds limit) {
        {
            std::unique_lock lock(m);
            ++readings;
            if (!cv.wait_for(lock, limit, [&] { return released; })) timed_out = true;
        }
        return takes::list();
    }
    void release() {
        {
            std::lock_guard lock(m);
            released = true;
        }
        cv.notify_all();
    }
    int count() {
        std::lock_guard lock(m);
        return readings;
    }
};

bool holds(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    return v && v->is_boolean() && v->get<bool>();
}

}  // namespace

TEST(SlowLibraryWindow, StaysResponsiveWhileTheListLoads) {
    window_tests::reset();
    const auto& env = window_tests::environment();
    for (auto name : {"2026-04-01 09.00.00", "2026-04-02 10.15.00"}) {
        fs::create_directories(env.library / name);
        std::ofstream(env.library / name / "screen.mov") << "movie of " << name;
        ASSERT_TRUE(takes::create_project({env.library / name, 65, 0, 65, 1920, 1080}));
    }
    auto held = std::make_shared<Held>();
    auto services = views::recording::system_services();
    services.list_takes = [held] { return held->list(60s); };
    auto opened = ui::host::open(window_settings(), ui::provide(services, window_root()));
    ASSERT_TRUE(opened) << opened.error().text;
    auto window = *opened;
    auto& w = *window;
    ASSERT_TRUE(wait_until([&] { return ui::host::page_ready(w); }));
    ASSERT_TRUE(drive::wait_for(w, "!!document.querySelector('.kit-tabs button')"));
    ASSERT_TRUE(wait_until([&] { return held->count() >= 1; }));

    // Loading: no row, no word of an empty library, the list marked busy.
    EXPECT_TRUE(holds(w, "document.querySelectorAll('.takes > li').length === 0"));
    EXPECT_TRUE(holds(w, "document.querySelector('.takes').getAttribute('aria-busy') === 'true'"));
    EXPECT_TRUE(holds(w, "!document.querySelector('nav.sidebar p.empty')"));
    EXPECT_TRUE(holds(w, "!document.querySelector('main.main p.empty')"));
    window_tests::pause_for(400ms);  // the page's last change reaches the screen
    auto shot = drive::screenshot(w, "slow_library_loading.png");
    ASSERT_TRUE(shot) << shot.error().text;

    // Real clicks are answered meanwhile.
    ASSERT_TRUE(drive::click(w, ".kit-tabs button:nth-child(2)"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.kit-tab.kit-on').textContent === 'Library'"));
    EXPECT_TRUE(drive::wait_for(w, "!!document.querySelector('main.main .shared-pane')"));
    ASSERT_TRUE(drive::click(w, ".kit-tabs button:nth-child(1)"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.kit-tab.kit-on').textContent === 'Takes'"));
    {
        std::lock_guard lock(held->m);
        EXPECT_FALSE(held->released || held->timed_out) << "the window waited for the list";
    }

    held->release();
    EXPECT_TRUE(drive::wait_for(w, "document.querySelectorAll('.takes > li').length === 2"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.takes > li.on .name').textContent === '2026-04-02 10.15.00'"));
    EXPECT_TRUE(holds(w, "!document.querySelector('.takes').hasAttribute('aria-busy')"));
    EXPECT_TRUE(holds(w, "!document.querySelector('nav.sidebar p.empty')"));
    EXPECT_TRUE(drive::wait_for(w, "!!document.querySelector('main.main .editor')"));
    window_tests::pause_for(400ms);
    shot = drive::screenshot(w, "slow_library_loaded.png");
    ASSERT_TRUE(shot) << shot.error().text;
    window.reset();
}
