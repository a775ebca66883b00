// The page's custom URL scheme: routes that come and go, and answers from other threads.
#include "ui/page.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ui;

namespace {

Node Serves() {
    // The thread may outlive this handler's call, so it captures the request and the responder by
    // value.
    use_route("media", [](SchemeRequest request, Responder respond) {
        std::thread([request, respond] {
            // Returning here drops the responder unused, and the page then gives the request
            // status 500 instead of leaving it open.
            if (request.path == "/media/lost.mp4") return;  // never answered
            respond({206, {{"Content-Type", "video/mp4"}}, "bytes of " + request.path});
        }).detach();
    });
    return p("serving");
}

struct Shown {
    Signal<bool> on;
    bool operator==(const Shown&) const = default;
};

Node MaybeServes(const Shown& s) { return div(s.on.read() ? component(Serves) : Node{}); }

TEST(Scheme, RoutesJoinAndLeaveWithTheirComponent) {
    Signal<bool> on(false);
    Page page(component(MaybeServes, {on}));
    EXPECT_EQ(page.request("/media/ab12.mp4").status, 404);

    on.set(true);
    // Settling lets the page mount Serves, and so register its route, before the next request; the
    // removal below needs it for the same reason.
    page.settle();
    auto r = page.request("/media/ab12.mp4");
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.body, "bytes of /media/ab12.mp4");
    EXPECT_EQ(r.headers, (Headers{{"Content-Type", "video/mp4"}}));
    EXPECT_EQ(page.request("/other/ab12.mp4").status, 404);

    on.set(false);
    page.settle();
    EXPECT_EQ(page.request("/media/ab12.mp4").status, 404);
}

TEST(Scheme, RequestDroppedWithoutAnAnswerGets500) {
    Signal<bool> on(true);
    Page page(component(MaybeServes, {on}));
    EXPECT_EQ(page.request("/media/lost.mp4").status, 500);
}

TEST(Scheme, ResponderAnswersOnlyOnce) {
    std::vector<int> got;
    {
        // The scope ends the responder before the check, so an answer sent on its destruction
        // would show up in got too.
        Responder respond([&](SchemeResponse r) { got.push_back(r.status); });
        respond({200, {}, ""});
        respond({404, {}, ""});
    }
    EXPECT_EQ(got, (std::vector<int>{200}));
}

}  // namespace
