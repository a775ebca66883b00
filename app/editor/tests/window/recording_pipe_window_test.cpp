// A take's recording replaced by a pipe (an unlucky sync or backup tool does such things) in a
// real window: Play on the open take, and then opening a take whose recording is a pipe, both
// answer; as the program ends no page process of the window stays, and nothing waits on either
// pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/editor/editor.h"
#include "app/editor/preview/tests/window/preview_stage.h"
#include "app/editor/tests/window/editor_root.h"
#include "app/shell/settings.h"
#include "base/testing/temp_folder.h"
#include "capture/testing/screen.h"
#include "ui/host/tests/window_fixture.h"

using namespace window_test;
using namespace std::chrono_literals;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;

namespace {

struct PipeRootProps {
    ui::Signal<fs::path> chosen;
    ui::Signal<quillora::settings::Settings> settings;
    bool operator==(const PipeRootProps&) const = default;
};

// The editor of the chosen take, keyed by its folder as the main window does.
ui::Node PipeRoot(const PipeRootProps& props) {
    using namespace ui;
    const fs::path take = props.chosen.read();
    return div(cls("app"), style(application_stylesheet()),
               provide(props.settings, component(quillora::editor::Editor, {take}, take.string())));
}

// A pipe without a writer in place of the take's recording, the recording kept beside it.
void pipe_in_place(const fs::path& take) {
    fs::rename(take / "screen.mov", take / "kept.mov");
    ASSERT_EQ(::mkfifo((take / "screen.mov").c_str(), 0600), 0);
}

// Whether some process waits in an open of the pipe for reading. Opening it for writing without
// waiting succeeds only then, and lets that open go on.
bool someone_waits_on(const fs::path& pipe) {
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno != ENXIO;
    ::close(fd);
    return true;
}

std::vector<int> page_processes() {
    auto pids = quillora_capture::testing::children_named(::getpid(), "WebKitWebProces");
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Gone, or ended and not yet waited for.
bool ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const size_t after_name = text.rfind(')');
    return after_name != std::string::npos && text.size() > after_name + 2 && text[after_name + 2] == 'Z';
}

double seconds_since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

TEST(RecordingPipeWindow, PlayAndOpeningATakeAnswerAndNoPageOutlivesTheWindow) {
    test_support::TempFolder folder;
    test_support::ScopedEnv tmp("TMPDIR", folder.path.string());
    test_support::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
    test_support::ScopedEnv library("ORVANDEL_LIBRARY", (folder / "library").string());
    const fs::path first = folder / "First take", second = folder / "Second take";
    fs::create_directories(first);
    fs::create_directories(second);
    ASSERT_TRUE(preview_test::make_take(first, 640, 360, 4));
    ASSERT_TRUE(preview_test::make_take(second, 640, 360, 4));

    ui::Signal<fs::path> chosen{first};
    ui::Signal<quillora::settings::Settings> settings{quillora::settings::Settings{}};
    const auto before = page_processes();
    auto w = open_main(ui::component(PipeRoot, {chosen, settings}), {},
                       ui::WindowSettings{.title = "Pipe", .width = 1280, .height = 820, .background = {24, 24, 27}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(drive::wait_for(*w, "!!(window.tw && window.tw.send) && "
                                    "document.getElementById('tw-video').readyState >= 2"));
    std::vector<int> window_pages;
    std::ranges::set_difference(page_processes(), before, std::back_inserter(window_pages));
    ASSERT_FALSE(window_pages.empty());
    // Stood long enough that a Play loads the video afresh.
    ui::host::run_until([] { return false; }, 1500ms);

    // After the takes were listed, the open take's recording and the other's become pipes.
    pipe_in_place(first);
    pipe_in_place(second);
    ASSERT_TRUE(drive::click(*w, ".transport .play"));
    auto asked = std::chrono::steady_clock::now();
    const bool played = drive::wait_for(*w, "document.getElementById('tw-video').currentTime > 0.2");
    std::printf("Play answered after %.2f s\n", seconds_since(asked));
    EXPECT_TRUE(played) << "the page did not answer after Play";

    chosen.set(second);
    asked = std::chrono::steady_clock::now();
    const bool said = drive::wait_for(*w, "(p => !!p && p.textContent === \"The recording can't be played here.\")"
                                          "(document.querySelector('.canvas > p.error'))");
    std::printf("the other take answered after %.2f s\n", seconds_since(asked));
    EXPECT_TRUE(said) << "the page did not answer when the other take opened";
    EXPECT_EQ(drive::query(*w, "document.querySelector('.transport .play') !== null").value_or(false), true);

    // The program ends as on Quit: the window's page processes end with it.
    ui::host::end_pages();
    EXPECT_TRUE(ui::host::run_until([&] { return std::ranges::all_of(window_pages, ended); }, drive::page_wait))
        << "a page process of the window outlives it";
    ui::host::close(*w);
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::closed(*w); }, drive::page_wait));
    w.reset();
    // A page process still reading would be stuck in its open, which only a writer ends.
    ui::host::run_until([] { return false; }, 1s);
    EXPECT_FALSE(someone_waits_on(first / "screen.mov")) << "a page process waits on the first take's pipe";
    EXPECT_FALSE(someone_waits_on(second / "screen.mov")) << "a page process waits on the second take's pipe";
}
