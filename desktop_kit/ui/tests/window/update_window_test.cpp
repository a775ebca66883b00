// The update banner in a real window: the real update task finds 0.1.65 at a local feed about
// 3 s after the window opens, a real click on "Install & restart" shows the progress, the
// install (bound to a copy of an executable in a temporary folder) ends in the exit hook with
// 0, and the swap script puts the new executable in place and starts it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>

#include "base/process.h"
#include "base/sha256.h"
#include "base/testing/fake_programs.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/foundation/app.h"
#include "desktop_kit/ui/banners.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/ui.h"

using namespace std::chrono_literals;
using namespace desktop_kit;
namespace banners = desktop_kit::ui::banners;
using ::ui::component;
using ::ui::div;
using ::ui::Node;
namespace drive = ::ui::host::testing;
namespace fs = std::filesystem;

namespace {

const char* const PAGE_STYLE =
    "body { margin: 0; background: rgb(24, 24, 27); color: #e6e8ec; font: 14px sans-serif; --kit-accent: #6ea8fe }";

// A transport for the check over curl, so the request really crosses a socket.
std::optional<http::Response> curl_transport(http::Request r) {
    // With -w, curl prints a newline and the status code after the body. Without -f it also ends
    // normally on an HTTP error, so a 404 comes back as a response with its status, while a failed
    // run gives nullopt.
    auto done = base::process::run({.argv = {"curl", "-s", "-A", r.user_agent, "-w", "\n%{http_code}", r.url}});
    if (!done || !done->ok()) return std::nullopt;
    // The search goes from the end because the body may hold newlines of its own: "{...}\n200"
    // splits into the body "{...}" and the status 200.
    auto nl = done->output.rfind('\n');
    return http::Response{done->output.substr(0, nl), static_cast<uint16_t>(std::stoi(done->output.substr(nl + 1)))};
}

// Equality compares the services by pointer, not by content: two Bounds are equal when they share
// the same Services object and have equal props.
struct Bound {
    std::shared_ptr<const banners::Services> services;
    banners::BannersProps props;
    bool operator==(const Bound&) const = default;
};

// The banners over the given services, and a button of the application's own whose handler
// runs on the UI thread.
Node Root(const Bound& b) {
    // Nothing is offered at the start, so the update banner that the first test waits for has to
    // come from the update task.
    auto signals = ::ui::use_once([] {
        return banners::Signals{::ui::Signal<std::optional<update_check::UpdateInfo>>(std::nullopt),
                                ::ui::Signal<bool>(false),
                                ::ui::Signal<std::optional<self_update::Stage>>(std::nullopt),
                                ::ui::Signal<std::optional<std::string>>(std::nullopt),
                                ::ui::Signal<std::optional<notice::Notice>>(std::nullopt),
                                ::ui::Signal<bool>(false)};
    });
    auto pings = ::ui::use_signal(0);
    // The click count is written into the page as text, so a test can tell from the page alone
    // that the handler ran and a new render followed.
    return div(::ui::style(PAGE_STYLE), component(banners::BannersView, {b.props, signals, b.services}),
               div(::ui::inline_style("padding: 120px 16px"),
                   ::ui::button(::ui::cls("ping"), ::ui::on_click([=] { pings.set(pings.peek() + 1); }), "Ping"),
                   ::ui::span(::ui::cls("pings"), std::to_string(pings.read()))));
}

}  // namespace

TEST(UpdateWindow, OfferedInstalledAndSwapped) {
    test_support::TempFolder t;
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", (t / "config").string());
    test_support::ScopedEnv enabled("DISABLE_UPDATE_CHECK", std::nullopt);
    fs::create_directories(t / "apps");
    fs::create_directories(t / "tmp");
    fs::path executable = t / "apps" / "quillora";
    // The old and new scripts differ in content, so reading this path at the end tells which of
    // them is in place.
    test_support::write_text(executable, "#!/bin/sh\necho old\n");
    fs::permissions(executable, fs::perms(0755));
    fs::path marker = t / "started";
    // Running the new program leaves the marker file behind, which is how the test learns that it
    // was started and not merely copied.
    std::string new_program = "#!/bin/sh\ntouch \"" + marker.string() + "\"\n";
    fs::create_directories(t / "src");
    test_support::write_text(t / "src" / "quillora", new_program);
    fs::permissions(t / "src" / "quillora", fs::perms(0755));
    // With -C the archive holds the plain name "quillora", without the temporary folder's path.
    ASSERT_TRUE(base::process::run({.argv = {"tar", "-czf", (t / "q.tar.gz").string(), "-C", (t / "src").string(), "quillora"}})
                    ->ok());
    // The same bytes are served as the download and hashed for the feed, so the digest matches
    // what arrives.
    std::string archive = test_support::read_text(t / "q.tar.gz");

    test_support::HttpServer downloads([&](const test_support::Received&) { return test_support::Answer{.body = archive}; },
                                       true);
    test_support::write_text(t / "ca.pem", downloads.certificate_pem);
    // Curl reads its CA certificates from the file named here, so a curl started with this
    // environment accepts the download server's certificate.
    test_support::ScopedEnv ca("CURL_CA_BUNDLE", (t / "ca.pem").string());
    // The feed needs the download server's address and the archive's digest, so both must exist
    // before it is built. The result reads
    // {"version":"0.1.65","platforms":{"linux":{"tarball":{"url":"...","sha256":"..."}}}}.
    std::string feed = R"({"version":"0.1.65","platforms":{"linux":{"tarball":{"url":")" + downloads.url("/q-0.1.65.tar.gz") +
                       R"(","sha256":")" + base::sha256::hex(archive) + R"("}}}})";
    test_support::HttpServer feeds([&](const test_support::Received&) { return test_support::Answer{.body = feed}; });
    test_support::ScopedEnv url("ORVANDEL_UPDATE_URL", feeds.url("/latest.json"));

    // The application record set up in main has a transport that answers nothing, so the check
    // gets a record of its own that goes through curl.
    app::App checker{"quillora", "Quillora", "0.1.64", "quillora", curl_transport};
    self_update::Setup setup{.executable = executable, .temporary = t / "tmp", .record = t / "record.txt", .wait_count = 1,
                             .app = &checker};
    // It starts at -1 so that 0 can come from nowhere but the exit hook, and it is atomic so the
    // hook may set it from another thread while the loop below reads it.
    std::atomic<int> exited = -1;
    banners::Services services;
    services.update_task = [&](auto update, auto installable, auto on_new, bool statistics) {
        // The usual hooks are the starting point and two are replaced; the rest of the task, its
        // initial delay included, runs as it does in the application.
        auto hooks = banners::update_hooks();
        hooks.check = [&] { return update_check::check(&checker); };
        hooks.installable = [&](const update_check::UpdateInfo& info) { return self_update::installable(info, setup); };
        return banners::update_task(update, installable, on_new, statistics, hooks);
    };
    services.install_task = [&](update_check::UpdateInfo offered, auto stage, auto failure) {
        banners::Installer installer{
            .install = [&](const update_check::UpdateInfo& info, const self_update::Reporter& report) {
                // The setup points the install at the script in the temporary folder, so the
                // running test program isn't the one replaced.
                return self_update::install(info, report, setup);
            },
            .exit = [&](int status) { exited = status; },
        };
        return banners::install_task(std::move(offered), stage, failure, installer);
    };

    // The lambdas in the services hold the setup, the checker and the exit status by reference, so
    // those locals must live until the window is closed.
    auto made = ::ui::host::open({.title = "Update", .width = 900, .height = 320, .background = {24, 24, 27}},
                               component(Root, {std::make_shared<const banners::Services>(services), {}}));
    ASSERT_TRUE(made) << made.error().text;
    auto& w = **made;
    ASSERT_TRUE(drive::wait_for(w, "document.querySelector('.kit-banners')"));
    ASSERT_TRUE(drive::wait_for(w, "document.querySelectorAll('.kit-banner-link').length > 0"));
    auto banner = drive::query(w, "document.querySelector('.kit-banner-text').textContent");
    ASSERT_TRUE(banner);
    EXPECT_EQ(*banner, "Quillora 0.1.65 is available (you have 0.1.64).");
    auto link = drive::query(w, "document.querySelector('.kit-banner-link').textContent");
    // An offer that can't be installed gets a link to its address instead, so this label also
    // checks the installable hook's answer.
    EXPECT_EQ(*link, "Install & restart");
    auto png = fs::temp_directory_path() / "quillora-update-banner.png";
    ASSERT_TRUE(drive::screenshot(w, png));
    std::printf("screenshot: %s\n", png.c_str());

    ASSERT_TRUE(drive::click(w, ".kit-banner-link"));
    EXPECT_TRUE(::ui::host::run_until([&] { return exited.load() == 0; }, drive::page_wait));
    // The exit hook merely stores the status, so the window is still up and shows the progress
    // text.
    EXPECT_TRUE(drive::query(w, "document.querySelector('.kit-banner-text').textContent")
                    ->get<std::string>()
                    .starts_with("Installing Quillora 0.1.65"));
    // The swap goes on after the exit hook, so the marker is waited for. Once it exists the new
    // program has run, and the executable can be read without racing the swap.
    EXPECT_TRUE(::ui::host::run_until([&] { return fs::exists(marker); }, drive::page_wait));
    EXPECT_EQ(test_support::read_text(executable), new_program);
    EXPECT_EQ(test_support::read_text(t / "record.txt"), "0.1.65\n");
    ::ui::host::close(w);
}

TEST(UpdateWindow, AClickIsAnsweredWhileTheLoginShellTakesItsTime) {
    test_support::TempFolder t;
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", (t / "config").string());
    test_support::ScopedEnv disabled("DISABLE_UPDATE_CHECK", "");
    test_support::FakePrograms programs;
    // The shell says it runs, then takes longer than the limit it is given.
    const fs::path running = t / "shell.pid";
    // The exec keeps the process number, so the one written by echo stays right for as long as the
    // sleep runs.
    auto shell = programs.add("slow-shell", "echo $$ > '" + running.string() + "'\nexec sleep 60\n");
    test_support::ScopedEnv login("SHELL", shell.string());
    banners::Services services = banners::services();
    services.notice_task = nullptr;
    auto made = ::ui::host::open({.title = "Statistics", .width = 600, .height = 200, .background = {24, 24, 27}},
                               component(Root, {std::make_shared<const banners::Services>(services), {.statistics = true}}));
    ASSERT_TRUE(made) << made.error().text;
    auto& w = **made;
    // The statistics task asks the login shell off the UI thread: this loop, the window's, turns
    // on from the window's start and sees the shell begin while it still runs (on the UI thread
    // it would stand still until the shell's limit ended it); and a click is answered.
    bool running_when_seen = false;
    ASSERT_TRUE(::ui::host::run_until(
        [&] {
            const std::string pid = test_support::read_text(running);
            // The redirection creates the file before echo fills it. The final newline shows that
            // the number is whole: "4321\n" leads to /proc/4321.
            if (pid.empty() || pid.back() != '\n') return false;
            running_when_seen = fs::exists("/proc/" + pid.substr(0, pid.size() - 1));
            // The wait ends even when the process is already gone, so that case fails at the check
            // below with its own message and not as a timeout.
            return true;
        },
        drive::page_wait));
    EXPECT_TRUE(running_when_seen) << "the window stood still while the login shell ran";
    ASSERT_TRUE(drive::wait_for(w, "document.querySelector('.kit-banners')"));
    ASSERT_TRUE(drive::click(w, "button.ping"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.pings').textContent == '1'"));
    // The path lies in the temporary configuration folder set above, so a file left by earlier use
    // of the application can't affect the result.
    EXPECT_FALSE(fs::exists(t / "config" / "orvandel" / "telemetry"));
    ::ui::host::close(w);
}
