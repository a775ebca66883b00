/*
 * Answers the requests waiting on a recording; each method empties its member before sending, so
 * no reply kept here is sent twice.
 */
#include "app/remote/asked.h"

namespace quillora::remote {

void Asked::reply_started(Answer answer) {
    if (!started) return;
    Reply reply = std::move(*started);
    started.reset();
    send(reply, std::move(answer));
}

void Asked::reply_saved(const Answer& answer) {
    auto waiting = std::move(stops);
    stops.clear();
    for (const auto& reply : waiting) send(reply, answer);
}

}  // namespace quillora::remote
