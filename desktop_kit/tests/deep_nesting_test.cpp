// Text from the gateway, the update feed, the shared library, hand-off files and the assistant
// is another program's: a million opening brackets are refused by each reader, even on a
// worker's small stack.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/testing/small_stack.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/library/item_json.h"
#include "desktop_kit/mcp/mcp.h"
#include "desktop_kit/services/handoff.h"
#include "desktop_kit/services/notice.h"
#include "desktop_kit/services/region.h"
#include "desktop_kit/tests/fake_transport.h"
#include "desktop_kit/updates/update_check.h"

namespace fs = std::filesystem;

namespace {

// The error text of a Result, or "read" when it was read.
template <class R>
std::string error_of(const R& r) {
    return r ? "read" : r.error().text;
}

}  // namespace

TEST(DeepNesting, EveryOutsideReaderRefusesAMillionLevels) {
    const std::string deep = test_support::deep_brackets();
    const std::string under_member = "{\"regions\":" + deep;
    test_support::TempFolder handoffs;
    test_support::write_text(desktop_kit::handoff::path_in(handoffs.path, "fennoway", "publish"), under_member);

    FakeTransport gateway;
    gateway.answers["http://gw.test/v1/regions"] = {under_member, 200};
    auto app = gateway.app();

    struct Case { const char* reader; std::function<std::string()> read; std::string expected; } cases[] = {
        {"update feed", [&] { return error_of(desktop_kit::update_check::read(deep)); },
         "nesting deeper than 128 levels at line 1 column 130"},
        {"library item", [&] { return error_of(desktop_kit::library::from_text(under_member)); },
         "nesting deeper than 128 levels at line 1 column 140"},
        {"regions list", [&] { return std::to_string(desktop_kit::region::fetch_closed(&app, "http://gw.test").size()) + " closed"; },
         "0 closed"},
        {"tool call", [&] { return desktop_kit::mcp::parse(deep) ? "read" : "unreadable"; }, "unreadable"},
        {"notice", [&] { return desktop_kit::notice::parse(under_member) ? "read" : "none"; }, "none"},
        {"hand-off file",
         [&] { return desktop_kit::handoff::take_in(handoffs.path, "fennoway", "publish", 0) ? "read" : "none"; }, "none"},
    };
    for (auto& c : cases) {
        std::string got;
        test_support::on_small_stack([&] { got = c.read(); });
        EXPECT_EQ(got, c.expected) << c.reader;
    }
}
