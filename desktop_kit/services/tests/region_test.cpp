/*
 * Checks the lookup of regions by id, the reading of the closed ones from the gateway's answer,
 * and the contact address for feedback. A failed or unreadable answer yields an empty list, so
 * trouble at the gateway closes no region.
 */
#include <gtest/gtest.h>

#include "desktop_kit/services/feedback.h"
#include "desktop_kit/services/region.h"
#include "desktop_kit/tests/fake_transport.h"

using namespace desktop_kit;
using Ids = std::vector<std::string>;

TEST(Regions, FindTrimsButKeepsLetterCase) {
    // Must hold before the next line uses the pointer.
    ASSERT_NE(region::find(" europe\n"), nullptr);
    EXPECT_EQ(region::find(" europe\n")->name, "Europe");
    // The two symbols stand for the letters U and S and are drawn together as a flag.
    EXPECT_EQ(region::find("usa")->label, "\U0001F1FA\U0001F1F8 United States");
    // Only "china " is found, because its space is trimmed. The comparison goes through
    // std::string since == on two char pointers would compare addresses.
    for (auto id : {"Europe", "eu", "", "china "}) EXPECT_EQ(region::find(id) != nullptr, std::string(id) == "china ") << id;
}

TEST(Regions, ClosedAreThoseExactlyNotAvailable) {
    // Only the JSON value false closes a region: 0, null and a missing key don't, and neither does
    // an id that is not a string. The ids come back in the order given, without being checked
    // against the known regions.
    struct Case { const char* answer; Ids closed; } cases[] = {
        {R"({"regions":[{"id":"china","available":false},{"id":"usa","available":true},{"id":"europe"}]})", {"china"}},
        {R"({"regions":[{"id":"usa","available":false},{"id":"usa","available":false},{"id":"mars","available":false}]})",
         {"usa", "usa", "mars"}},  // duplicates and unknown ids stay
        {R"({"regions":[{"id":7,"available":false},"china",{"id":"x","available":0},{"id":"y","available":null}]})", {}},
        {"not json", {}},
        {R"([{"id":"china","available":false}])", {}},
        {R"({"regions":{"id":"china","available":false}})", {}},
        {R"({"regions":[{"id":"china","available":false}]} trailing)", {}},
    };
    for (auto& c : cases) EXPECT_EQ(region::parse_closed(c.answer), c.closed) << c.answer;
}

TEST(Regions, FetchAsksTheGatewayAndIgnoresRefusals) {
    FakeTransport t;
    t.answers["http://gw.test/v1/regions"] = {R"({"regions":[{"id":"china","available":false}]})", 200};
    auto a = t.app();
    EXPECT_EQ(region::fetch_closed(&a, "http://gw.test"), Ids{"china"});
    ASSERT_EQ(t.log.size(), 1u);
    EXPECT_EQ(t.log[0].user_agent, "quillora/0.1.64 (regions)");
    EXPECT_EQ(t.log[0].timeout, std::chrono::seconds(10));

    // The body still lists china as closed, so the empty result comes from the status alone.
    t.answers["http://gw.test/v1/regions"].status = 503;
    EXPECT_EQ(region::fetch_closed(&a, "http://gw.test"), Ids{});
    EXPECT_EQ(region::fetch_closed(nullptr, "http://gw.test"), Ids{});
}

TEST(Feedback, ContactAddressNamesTheApplication) {
    // Without an app the address leaves out app and v; with one, the name is percent-encoded, so
    // "Two Words" becomes "Two%20Words".
    EXPECT_EQ(feedback::contact_url(nullptr, "https://site.test"), "https://site.test/en/contact?service=tools");
    FakeTransport t;
    auto a = t.app("Two Words", "1.0.0");
    EXPECT_EQ(feedback::contact_url(&a, "https://site.test"),
              "https://site.test/en/contact?service=tools&app=Two%20Words&v=1.0.0");
}
