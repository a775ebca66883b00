#pragma once
// An application record whose transport answers from a table by address and logs every
// request, so the kit's services are tested without a network.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop_kit/foundation/app.h"

struct FakeTransport {
    std::map<std::string, desktop_kit::http::Response> answers;  // by URL; others get none
    std::vector<desktop_kit::http::Request> log;

    desktop_kit::app::App app(std::string_view name = "Quillora", std::string_view version = "0.1.64") {
        return {"quillora", name, version, "quillora", [this](desktop_kit::http::Request r) {
                    log.push_back(r);
                    auto it = answers.find(r.url);
                    return it == answers.end() ? std::nullopt : std::optional(it->second);
                }};
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (auto& r : log) out.push_back(r.url);
        return out;
    }
};
