// The closed AI regions: one request to the gateway, on the blocking pool, and an empty list
// for any answer that isn't a success.
#include <gtest/gtest.h>

#include <atomic>

#include "desktop_kit/foundation/app.h"
#include "desktop_kit/services/region.h"
#include "desktop_kit/ui/closed_regions.h"
#include "ui/page.h"

namespace {

// Stands in for the network: the App from record() answers every request with this body and
// status. Its handler holds this object's address, so the Gateway must outlive the App and stay
// where it is. The counter is atomic because requests come from the blocking pool.
struct Gateway {
    std::atomic<int> requests{0};
    uint16_t status = 200;
    std::string body;
    desktop_kit::app::App record() {
        return {"quillora", "Quillora", "0.1.64", "quillora", [this](desktop_kit::http::Request r)
                    -> std::optional<desktop_kit::http::Response> {
                    ++requests;
                    EXPECT_EQ(r.url, "https://gateway.test/v1/regions");
                    return desktop_kit::http::Response{body, status};
                }};
    }
};

// Written on each render of Regions, so after settling it holds the list last drawn.
std::vector<std::string> shown;

ui::Node Regions(const std::shared_ptr<desktop_kit::app::App>& app) {
    auto closed = desktop_kit::ui::flag::use_closed_regions(
        [app] { return desktop_kit::region::fetch_closed(app.get(), "https://gateway.test"); });
    shown = closed.read();
    return ui::p(std::to_string(closed.read().size()));
}

}  // namespace

TEST(ClosedRegions, AskedOnceAndEmptyOnFailure) {
    struct Case {
        uint16_t status;
        std::string body;
        std::vector<std::string> closed;
    } cases[] = {
        {200, R"({"regions":[{"id":"china","available":false},{"id":"usa","available":true},{"id":"europe"}]})", {"china"}},
        {503, R"({"regions":[{"id":"china","available":false}]})", {}},
        {200, "not json", {}},
    };
    // In the first case only "china" is closed: "usa" is available, and "europe" doesn't say,
    // which counts as open. The 503 carries a well-formed body, so it's the status that empties
    // the list.
    for (const auto& c : cases) {
        Gateway gateway;
        gateway.status = c.status;
        gateway.body = c.body;
        auto app = std::make_shared<desktop_kit::app::App>(gateway.record());
        // A value no answer gives, so an empty list can't be mistaken for a component that never
        // rendered.
        shown = {"unset"};
        ui::Page page(ui::component(Regions, app));
        page.settle();
        EXPECT_EQ(shown, c.closed) << c.body;
        // A repeat on a timer within the minute would raise the count above 1.
        page.advance(std::chrono::seconds(60));
        page.settle();
        EXPECT_EQ(gateway.requests, 1);
    }
}
