#pragma once
// The page's custom URL scheme: requests are routed by the first segment of their path
// ("/media/ab12.mp4" goes to "media") to handlers that join and leave at run time. A handler
// may answer later and from any thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ui {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
    std::string method = "GET";
    std::string path;
    Headers headers;
};

struct SchemeResponse {
    int status = 200;
    Headers headers;
    std::string body;
};

// Answers one request once, from any thread. A request dropped without an answer is answered
// with status 500, so the page never waits for ever.
class Responder {
public:
    explicit Responder(std::function<void(SchemeResponse)> deliver);
    void operator()(SchemeResponse response) const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

using SchemeHandler = std::function<void(SchemeRequest, Responder)>;

struct SchemeRoutes {
    std::mutex m;
    std::map<std::string, SchemeHandler, std::less<>> routes;
};

void add_route(SchemeRoutes& routes, std::string name, SchemeHandler handler);
void remove_route(SchemeRoutes& routes, const std::string& name);
// Hands the request to its route's handler; without one it is answered 404.
void answer(SchemeRoutes& routes, SchemeRequest request, Responder respond);

}  // namespace ui
