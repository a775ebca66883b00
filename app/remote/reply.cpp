/*
 * Passes one answer between threads through a promise and its future, and turns a late or
 * abandoned answer into one and the same failure.
 */
#include "app/remote/reply.h"

namespace quillora::remote {

std::pair<Reply, std::future<Answer>> channel() {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    return {Reply{std::move(promise)}, std::move(future)};
}

void send(const Reply& reply, Answer answer) {
    // A default-made Reply has no channel.
    if (!reply.promise) return;
    try {
        reply.promise->set_value(std::move(answer));
    } catch (const std::future_error&) {
        // Answered before: the first answer stands.
    }
}

Answer wait(std::future<Answer>& answer, std::chrono::milliseconds limit) {
    const Answer late = base::fail("Quillora didn't answer in time.");
    // Waiting on a future without a state is undefined, and get() below leaves it so.
    if (!answer.valid() || answer.wait_for(limit) != std::future_status::ready) return late;
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return late;  // dropped without an answer
    }
}

}  // namespace quillora::remote
