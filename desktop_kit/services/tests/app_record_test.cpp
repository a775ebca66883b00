/*
 * Checks that requests and lookups give nothing before app::init, and that a second init doesn't
 * replace the first record. The child gathers its findings in two booleans and reports them
 * through its exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop_kit/foundation/app.h"
#include "desktop_kit/foundation/http.h"
#include "desktop_kit/services/feedback.h"
#include "desktop_kit/services/notice.h"
#include "desktop_kit/services/region.h"

using namespace desktop_kit;
using namespace std::chrono_literals;

// The process-wide record is set once per process, so these run in forked children.
TEST(KitRecord, NothingHappensBeforeInitAndTheFirstRecordStays) {
    // The quiet checks must come before the first init, as a record can't be taken back.
    EXPECT_EXIT(
        {
            auto quiet = !app::app() && !http::get("https://h.example/", "p", 1s) &&
                         !http::get_ok("https://h.example/", "p", 1s) &&
                         !http::send(http::Method::Post, "https://h.example/", "p", {}, "x", 1s) &&
                         region::fetch_closed().empty() && !notice::fetch() &&
                         feedback::contact_url().ends_with("/en/contact?service=tools");
            std::string seen;
            app::init({"first", "First", "1.0", "first", [&](http::Request r) {
                           // Keeps the user agent, which combines the record's id and version with
                           // the request's purpose: "first/1.0 (regions)".
                           seen = r.user_agent;
                           return std::optional<http::Response>(http::Response{"", 200});
                       }});
            app::init({"second", "Second", "2.0", "second", [](http::Request) {
                           // Had this record won, seen would have stayed empty.
                           return std::optional<http::Response>();
                       }});
            bool kept = app::app() && app::app()->id == "first" && http::get_ok("u", "regions", 1s) &&
                        seen == "first/1.0 (regions)";
            std::exit(quiet && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
