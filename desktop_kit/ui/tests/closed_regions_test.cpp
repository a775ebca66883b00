// The closed regions as a screen sees them: one request off the UI thread, its answer once it
// comes, every region open before and without one.
#include <gtest/gtest.h>

#include "base/testing/temp_folder.h"
#include "desktop_kit/ui/flag.h"
#include "desktop_kit/ui/tests/kit_record.h"
#include "ui/page.h"
#include "ui/ui.h"

namespace {

::ui::Node Closed() {
    auto closed = desktop_kit::ui::flag::use_closed_regions();
    std::string shown;
    for (auto& id : closed.read()) shown += "[" + id + "]";
    return ::ui::p(::ui::cls("closed"), shown);
}

}  // namespace

TEST(ClosedRegions, OneRequestAndItsAnswer) {
    auto& transport = kit_record();
    test_support::ScopedEnv gateway("QUILLORA_GATEWAY_URL", "http://127.0.0.1:9");
    transport.answers["http://127.0.0.1:9/v1/regions"] = {
        R"({"regions":[{"id":"china","available":false},{"id":"usa","available":true}]})", 200};
    const size_t before = transport.log.size();
    ::ui::Page page(::ui::component(Closed));
    EXPECT_EQ(page.text("p.closed"), "[china]");
    page.advance(std::chrono::hours(25));
    EXPECT_EQ(transport.log.size(), before + 1) << "asked once, never again";

    transport.answers["http://127.0.0.1:9/v1/regions"] = {"busy", 503};
    ::ui::Page refused(::ui::component(Closed));
    EXPECT_EQ(refused.text("p.closed"), "");
}
