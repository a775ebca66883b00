// The page's media bridge against strangers that connect and say nothing, in a process of its
// own under a descriptor limit: the media server's rule keeps it bounded and answering.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "base/testing/flood_checks.h"
#include "base/testing/temp_folder.h"
#include "base/waiting_connections.h"
#include "ui/host/media_bridge.h"
#include "ui/host/testing/http_get.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* flooded_variable = "QUILLORA_TEST_FLOODED_BRIDGE";

// Run again as a bridge whose routes answer "hello" from another thread, as the UI thread
// would; writes its base URL to "base" in the folder named by the variable and stays until it
// is killed.
const bool flooded_child = [] {
    const char* folder = std::getenv(flooded_variable);
    if (!folder) return false;
    auto bridge = ui::host::start_bridge([](ui::SchemeRequest, ui::Responder respond) {
        std::thread([respond] { respond({200, {{"Content-Type", "text/plain"}}, "hello"}); }).detach();
    });
    const std::string base = ui::host::bridge_base(*bridge);
    if (base.empty()) std::_Exit(3);
    test_support::write_text(fs::path(folder) / "base", base);
    for (;;) ::pause();
}();

}  // namespace

TEST(MediaBridge, ElevenHundredSilentConnectionsUnderADescriptorLimit) {
    test_support::TempFolder folder;
    auto child = test_support::spawn_limited(flooded_variable, folder.path.string());
    ASSERT_TRUE(child) << child.error().text;
    ASSERT_TRUE(test_support::eventually([&] { return !test_support::read_text(folder / "base").empty(); }, 60s));
    const std::string base = test_support::read_text(folder / "base");  // http://127.0.0.1:PORT/SECRET
    const size_t colon = base.rfind(':'), slash = base.find('/', colon);
    const uint16_t port = static_cast<uint16_t>(std::stoi(base.substr(colon + 1, slash - colon - 1)));
    const std::string secret = base.substr(slash);

    auto flooded = test_support::flood(child->pid, {port});
    EXPECT_EQ(flooded.connections.front().fds.size(), 1100u);
    const auto start = std::chrono::steady_clock::now();
    auto answer = ui::host::testing::exchange(
        port, "GET " + secret + "/page/x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const double answered_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 200")) << *answer;
    EXPECT_TRUE(answer->ends_with("\r\n\r\nhello")) << *answer;

    test_support::check_flooded("media bridge", flooded, answered_ms, static_cast<long>(base::waiting_connections::media_rules.most_open));
    base::process::kill(*child);
    (void)base::process::wait(*child);
}
