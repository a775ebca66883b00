#pragma once
// WebKitGTK's media player can't load from a custom scheme, so <video> and <audio> sources on
// the page's own paths go through a loopback HTTP listener that hands each request to the same
// scheme routes. Its URLs carry a random secret, so other local programs can't read through it.
#include "ui/scheme.h"

#include <functional>
#include <memory>
#include <string>

namespace ui::host {

struct MediaBridge;

// `answer` is called on a listener thread and must pass the request on to the UI thread.
std::shared_ptr<MediaBridge> start_bridge(std::function<void(SchemeRequest, Responder)> answer);
// "http://127.0.0.1:PORT/SECRET": put a page path after it. Empty when the listener couldn't start.
std::string bridge_base(const MediaBridge& bridge);
// Stops listening and ends open connections; requests in flight get no answer.
void stop_bridge(MediaBridge& bridge);

}  // namespace ui::host
