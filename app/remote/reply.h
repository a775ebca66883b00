#pragma once
// The answer channel of one remote request: the connection thread that queued the request waits
// on its receiving end, the window answers on its sending end at most once. Copies of the
// sending end share it; once the last copy is gone unanswered, the waiter learns that no answer
// will come.
#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "desktop_kit/mcp/mcp.h"

namespace quillora::remote {

using desktop_kit::mcp::Answer;
using desktop_kit::mcp::Json;

struct Reply {
    std::shared_ptr<std::promise<Answer>> promise;
    bool operator==(const Reply&) const = default;  // the same channel
};

// A fresh channel: the sending end and the receiving end.
std::pair<Reply, std::future<Answer>> channel();

// Sends the answer; a second answer, or one nobody waits for any more, is dropped.
void send(const Reply& reply, Answer answer);

// The answer, or "Quillora didn't answer in time." when the time passes or the channel is
// dropped without one.
Answer wait(std::future<Answer>& answer, std::chrono::milliseconds limit);

}  // namespace quillora::remote
