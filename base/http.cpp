#include "base/http.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <strings.h>

#include "base/process.h"

namespace base::http {
namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A multi handle driving one easy handle, detached again before either is freed.
struct Driver {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    ~Driver() {
        if (!multi) return;
        if (easy) curl_multi_remove_handle(multi, easy);
        curl_multi_cleanup(multi);
    }
};

// How long a transfer waits for its connection before asking `stop` again. curl's own
// progress callback comes only about once a second while nothing arrives.
constexpr int stop_poll_ms = 100;

std::optional<std::string> find(const Headers& headers, std::string_view name) {
    for (auto& [n, v] : headers)
        if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
    return std::nullopt;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

struct Transfer {
    CURL* curl = nullptr;
    const Receiver* receiver = nullptr;
    Head head;
    bool head_given = false;
    bool stopped = false;

    bool give_head() {
        if (head_given) return true;
        head_given = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<int>(status);
        return !receiver->head || receiver->head(head);
    }
};

// Each answer's header block starts with its status line; only the last block (after
// redirects and interim answers) is kept.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t.head.headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        t.head.headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                    std::string(trim_blanks(line.substr(colon + 1))));
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const Receiver& r = *t.receiver;
    if ((r.stop && r.stop()) || !t.give_head() || (r.piece && !r.piece(std::string_view(data, size * count)))) {
        t.stopped = true;
        return 0;  // makes curl end with a write error
    }
    return size * count;
}

// Also called while the connection is idle, so a stalled transfer still sees a stop.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.receiver->stop && t.receiver->stop()) {
        t.stopped = true;
        return 1;
    }
    return 0;
}

const std::string empty_body;

// Runs the transfer to its end, asking `stop` at least every stop_poll_ms while it waits.
CURLcode drive(CURL* c, const Receiver& receiver, bool& stopped) {
    Driver d{curl_multi_init(), nullptr};
    if (!d.multi || curl_multi_add_handle(d.multi, c) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    d.easy = c;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(d.multi, &running) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
        if (!running) break;
        if (receiver.stop && receiver.stop()) {
            stopped = true;
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (curl_multi_poll(d.multi, nullptr, 0, stop_poll_ms, nullptr) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(d.multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) return msg->data.result;
    return CURLE_OK;
}

void init_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        base::process::ignore_sigpipe();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

}  // namespace

std::optional<std::string> Head::header(std::string_view name) const { return find(headers, name); }

std::optional<std::string> Response::header(std::string_view name) const { return find(headers, name); }

Result<Head> perform(const Agent& agent, const Request& request, const Receiver& receiver) {
    init_once();
    std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
    if (!handle) return fail("The web client could not start");
    CURL* c = handle.get();
    const Config& cfg = agent.config;

    curl_slist* list = nullptr;
    auto add = [&](const std::string& line) {
        if (curl_slist* l = curl_slist_append(list, line.c_str())) list = l;
    };
    // As a header of our own rather than curl's option, so it comes first and the caller's
    // headers follow it in their order.
    if (cfg.user_agent) add("User-Agent: " + *cfg.user_agent);
    for (auto& [name, value] : request.headers) add(name + ": " + value);
    if (request.body) add("Expect:");  // send the body at once instead of waiting to be asked
    std::unique_ptr<curl_slist, CurlFree> headers(list);

    Transfer t{.curl = c, .receiver = &receiver};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Only web addresses: a file:// or other scheme, given or redirected to, is refused.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Certificates: Debian's libcurl checks against the system store (/etc/ssl/certs), which
    // holds what an administrator added with update-ca-certificates; nothing is bundled.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, cfg.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, cfg.error_status_fails ? 1L : 0L);
    if (cfg.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(cfg.timeout.count()));
    if (cfg.connect_timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(cfg.connect_timeout.count()));
    if (cfg.low_speed_bytes > 0 && cfg.low_speed_time.count() > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, cfg.low_speed_bytes);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(cfg.low_speed_time.count()));
    }
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // Any method but GET sends its body from memory, empty when there is none: without one,
    // curl would read the body from our standard input, the tool server's request channel.
    if (request.method != "GET") {
        const std::string& body = request.body ? *request.body : empty_body;
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    }

    CURLcode code = drive(c, receiver, t.stopped);
    if (t.stopped) return fail(std::string(stopped_text));
    if (code != CURLE_OK) return fail(error[0] ? std::string(error) : curl_easy_strerror(code));
    if (!t.give_head()) return fail(std::string(stopped_text));
    return t.head;
}

Result<Response> send(const Agent& agent, const Request& request, size_t max_body, std::function<bool()> stop) {
    Response response;
    bool too_big = false;
    Receiver receiver{
        .piece =
            [&](std::string_view piece) {
                if (response.body.size() + piece.size() > max_body) return !(too_big = true);
                response.body.append(piece);
                return true;
            },
        .stop = std::move(stop),
    };
    auto head = perform(agent, request, receiver);
    if (too_big) return fail("The answer is larger than " + std::to_string(max_body) + " bytes");
    if (!head) return std::unexpected(head.error());
    response.status = head->status;
    response.headers = std::move(head->headers);
    return response;
}

}  // namespace base::http
