#pragma once
// Requests to the maker's AI gateway zuro: where it is, the credential, how long a request may
// wait on it, and one POST whose error statuses come back as answers.
#include <chrono>
#include <cstddef>
#include <string>

#include "base/result.h"
#include "export/ffmpeg/http.h"

namespace quillora_transcribe::gateway {

// How long a request may wait: for its connection, and while less than a byte a second moves
// (a stalled gateway would otherwise hold the job, which no cancel reaches mid-request).
struct Limits {
    std::chrono::milliseconds connect{30'000};
    std::chrono::seconds stall{120};
    // The whole exchange of one request: a gateway that trickles never trips the stall rule.
    std::chrono::milliseconds whole{600'000};
};

// Where requests go and with what.
struct Access {
    std::string base;        // scheme and host, no trailing slash
    std::string credential;  // sent as "Bearer {}"
    Limits limits;
};

// "QUILLORA_GATEWAY_KEY" when set and not empty, else the built-in placeholder.
std::string credential();
// The gateway's address and the credential of this process's environment, default limits.
Access access();

struct Answer {
    int status = 0;
    std::string body;  // at most the read limit; a longer body is cut there
};

// Fails with "zuro is unreachable: {}" for an address that is neither https nor plain http to
// this computer, so nothing is sent there.
base::Result<void> check(const std::string& base);

// POSTs `body` to base + `path` with the headers in their order. A transport failure, and an
// address that is neither https nor plain http to this computer (refused before anything is
// sent), fail with "zuro is unreachable: {}".
base::Result<Answer> post(const Access& access, const std::string& path, const quillora_export::http::Headers& headers,
                          std::string body, size_t read_limit);

}  // namespace quillora_transcribe::gateway
