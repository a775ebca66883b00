/*
 * Serves scripted HTTP answers on loopback, with an acceptor thread that starts one worker thread
 * for each connection. A worker does the TLS handshake if there is one, parses one request, logs
 * it, asks the handler for the answer, sends it and closes. The acceptor, the workers and the
 * owner share one ServerState, whose mutex guards the stop flag, the log and the list of open
 * descriptors. Stopping sets the flag, shuts the sockets down to wake blocked threads, and joins
 * the acceptor before the workers.
 */
#include "base/testing/http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/process.h"

namespace test_support {

std::optional<std::string> Received::header(std::string_view name) const {
    for (auto& [n, v] : headers)
        if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
    return std::nullopt;
}

std::vector<std::string> Received::header_names() const {
    std::vector<std::string> out;
    for (auto& h : headers) out.push_back(h.first);
    return out;
}

Handler routes(std::map<std::string, Answer> by_target) {
    return [by_target = std::move(by_target)](const Received& r) {
        // The whole target has to match, query included: "/a" doesn't answer a request for
        // "/a?b=c".
        auto it = by_target.find(r.target);
        return it != by_target.end() ? it->second : Answer{.status = 404, .body = "not found"};
    };
}

Answer redirect(std::string location, int status) {
    return Answer{.status = status, .headers = {{"Location", std::move(location)}}};
}

namespace {

struct SslFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(X509* x) const { X509_free(x); }
};

[[noreturn]] void broken(const char* what) { throw std::runtime_error(std::string("test HTTP server: ") + what); }

// A self-signed certificate for 127.0.0.1, valid from now for a day.
std::unique_ptr<SSL_CTX, SslFree> make_tls(std::string& pem) {
    std::unique_ptr<EVP_PKEY, SslFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, SslFree> cert(X509_new());
    if (!key || !cert) broken("can't make a key");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starts a minute in the past, so a small difference between clocks or rounding to seconds
    // doesn't make the certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Clients that check the host look for an IP address here rather than in the common name.
    // Adding the extension copies it, so this one is freed.
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert.get(), san, -1);
        X509_EXTENSION_free(san);
    }
    // Signing comes last because the signature covers every field and extension set above.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) broken("can't sign the certificate");

    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    char* data = nullptr;
    // `data` points into the BIO's own memory, so the text is copied out before the BIO is freed.
    long n = BIO_get_mem_data(bio, &data);
    pem.assign(data, static_cast<size_t>(n));
    BIO_free(bio);

    std::unique_ptr<SSL_CTX, SslFree> ssl(SSL_CTX_new(TLS_server_method()));
    // The context takes its own references to the certificate and the key, so both local owners
    // may release theirs on return.
    if (!ssl || SSL_CTX_use_certificate(ssl.get(), cert.get()) != 1 || SSL_CTX_use_PrivateKey(ssl.get(), key.get()) != 1)
        broken("can't set up TLS");
    return ssl;
}

// One connection's byte stream, plain or TLS.
struct Conn {
    int fd;
    SSL* ssl = nullptr;

    // Answers the number of bytes read, or zero or less when the stream has ended or failed; a
    // plain read interrupted by a signal is tried again.
    long read(char* buf, size_t n) {
        if (ssl) return SSL_read(ssl, buf, static_cast<int>(n));
        for (;;) {
            ssize_t r = ::recv(fd, buf, n, 0);
            if (r >= 0 || errno != EINTR) return r;
        }
    }
    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            // Either call may take only part of the bytes on a plain socket, so the loop goes on
            // with the rest. MSG_NOSIGNAL turns a vanished peer into an error instead of a
            // SIGPIPE.
            long n = ssl ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()))
                         : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                if (!ssl && n < 0 && errno == EINTR) continue;
                return false;
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Reads until `buffer` holds at least `n` bytes; false when the peer is gone.
bool fill(Conn& c, std::string& buffer, size_t n) {
    char chunk[16384];
    while (buffer.size() < n) {
        // One read may bring more than was asked for. The surplus stays in `buffer` for the next
        // parsing step, so callers erase just what they have used.
        long r = c.read(chunk, sizeof chunk);
        if (r <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(r));
    }
    return true;
}

// Reads until `buffer` holds `marker`; answers where it starts.
std::optional<size_t> fill_until(Conn& c, std::string& buffer, std::string_view marker, size_t from = 0) {
    for (;;) {
        size_t at = buffer.find(marker, from);
        if (at != std::string::npos) return at;
        // Asking for one byte more than is held means waiting for whatever arrives next. The
        // search gives up once more than 64 MiB are held without the marker.
        if (buffer.size() > (64u << 20) || !fill(c, buffer, buffer.size() + 1)) return std::nullopt;
    }
}

// Takes one request off the front of `buffer`, reading more as needed. No value means the peer
// left early, the head grew too large or the request line was malformed.
std::optional<Received> read_request(Conn& c, std::string& buffer) {
    auto end = fill_until(c, buffer, "\r\n\r\n");
    if (!end) return std::nullopt;
    Received r;
    r.head = buffer.substr(0, *end);
    buffer.erase(0, *end + 4);

    size_t line_end = r.head.find("\r\n");
    std::string_view line = std::string_view(r.head).substr(0, line_end);
    // The target lies between the first and the last space: in "GET /a?b=c HTTP/1.1" these are at
    // 3 and 10, which leaves the six characters from 4. With a single space both positions
    // coincide and the request is refused.
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 <= sp1) return std::nullopt;
    r.method = line.substr(0, sp1);
    r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // `at` stands on the line break before a header line, first the one that ends the request
    // line, hence the steps of 2. The last line has no break after it, as the blank line was left
    // out of `head`.
    for (size_t at = line_end; at != std::string::npos && at < r.head.size();) {
        size_t next = r.head.find("\r\n", at + 2);
        std::string_view h = std::string_view(r.head).substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        size_t colon = h.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = h.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            r.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
        }
        at = next;
    }
    // A client that sends this header may hold its body back until it gets the interim answer, so
    // it must go out before the body is read.
    if (auto expect = r.header("Expect"); expect && lower(*expect) == "100-continue")
        c.write("HTTP/1.1 100 Continue\r\n\r\n");
    if (auto te = r.header("Transfer-Encoding"); te && lower(*te) == "chunked") {
        for (;;) {
            auto size_end = fill_until(c, buffer, "\r\n");
            if (!size_end) return std::nullopt;
            // Chunk sizes are hexadecimal: "1a" announces 26 bytes.
            size_t size = std::stoul(buffer.substr(0, *size_end), nullptr, 16);
            buffer.erase(0, *size_end + 2);
            // The 2 is the line break after the chunk's data, which is read and dropped but not
            // added to the body. For the closing chunk of size 0 it takes the final blank line.
            if (!fill(c, buffer, size + 2)) return std::nullopt;
            r.body.append(buffer, 0, size);
            buffer.erase(0, size + 2);
            if (size == 0) break;
        }
    } else if (auto length = r.header("Content-Length")) {
        size_t n = std::stoul(*length);
        if (!fill(c, buffer, n)) return std::nullopt;
        r.body = buffer.substr(0, n);
        buffer.erase(0, n);
    }
    return r;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// The length is taken from the body, so an answer that declares a different one has to be given as
// `raw`.
std::string build(const Answer& a) {
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) + "\r\n";
    out += "Content-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n";
    for (auto& [n, v] : a.headers) out += n + ": " + v + "\r\n";
    return out + "\r\n" + a.body;
}

}  // namespace

struct ServerState {
    Handler handler;
    std::unique_ptr<SSL_CTX, SslFree> tls;
    int listener = -1;
    std::thread acceptor;
    // Guards `stopping`, `log`, `open` and, while the acceptor runs, `workers`. The handler, the
    // TLS context and the listener are set before the acceptor starts and only read by the
    // threads.
    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::vector<Received> log;
    std::vector<int> open;  // connections being served
    std::vector<std::thread> workers;

    void serve(int fd) {
        Conn c{fd};
        if (tls) {
            c.ssl = SSL_new(tls.get());
            SSL_set_fd(c.ssl, fd);
            // A client that rejects the certificate ends up here; its connection is closed and
            // nothing is logged.
            if (SSL_accept(c.ssl) != 1) {
                finish(c);
                return;
            }
        }
        std::string buffer;
        if (auto r = read_request(c, buffer)) {
            {
                // Logged before the handler runs, so a test that has its answer also finds the
                // request in the log. The lock is released first: handlers of several connections
                // may run at the same time and must allow for that.
                std::lock_guard lock(mutex);
                log.push_back(*r);
            }
            Answer a = handler(*r);
            bool go = true;
            if (a.delay.count() > 0) {
                std::unique_lock lock(mutex);
                // The wait yields true when the server is stopping and false when the full delay
                // has passed, so `go` is false just when the answer should be dropped.
                go = !stopped.wait_for(lock, a.delay, [&] { return stopping; });
            }
            if (go && a.trickle.count() > 0) {
                const std::string whole = a.raw ? *a.raw : build(a);
                std::string_view rest(whole);
                const size_t head = rest.find("\r\n\r\n");
                go = c.write(rest.substr(0, head + 4));
                rest.remove_prefix(head + 4);
                while (go && !rest.empty()) {
                    // The mutex is held for the pause and released before writing, so a slow peer
                    // can't block the other connections or the stop. A body of 5 bytes goes out as
                    // 2, 2 and 1, with a pause before each piece.
                    std::unique_lock lock(mutex);
                    if (stopped.wait_for(lock, a.trickle, [&] { return stopping; })) break;
                    lock.unlock();
                    go = c.write(rest.substr(0, 2));
                    rest.remove_prefix(std::min<size_t>(2, rest.size()));
                }
            } else if (go) {
                c.write(a.raw ? *a.raw : build(a));
            }
        }
        finish(c);
    }

    // Ends a connection on every path out of `serve`, with the TLS goodbye sent while the socket
    // is still open.
    void finish(Conn& c) {
        if (c.ssl) {
            SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
        }
        std::lock_guard lock(mutex);
        // Leaving the list and closing happen under one lock. Otherwise the destructor could shut
        // down a descriptor number that had already been given to something else.
        std::erase(open, c.fd);
        ::close(c.fd);
    }

    void accept_loop() {
        for (;;) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // Taken after the blocking accept, never across it. A connection that arrives during
            // the stop is closed here; any accepted earlier is already in `open`, where the
            // destructor finds it.
            std::lock_guard lock(mutex);
            if (stopping) {
                if (fd >= 0) ::close(fd);
                return;
            }
            if (fd < 0) continue;
            open.push_back(fd);
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }
};

HttpServer::HttpServer(Handler handler, bool tls) : state_(std::make_unique<ServerState>()) {
    // OpenSSL writes to the socket without MSG_NOSIGNAL, so a TLS client that hangs up could
    // otherwise end the test process with a signal.
    base::process::ignore_sigpipe();
    base::process::set_environment("NO_PROXY", "127.0.0.1,localhost");
    base::process::set_environment("no_proxy", "127.0.0.1,localhost");
    state_->handler = std::move(handler);
    if (tls) state_->tls = make_tls(certificate_pem);

    state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which lets the system choose a free one;
    // getsockname then reads back which it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (state_->listener < 0 || ::bind(state_->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(state_->listener, 64) != 0 ||
        ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        broken("can't listen on 127.0.0.1");
    port = ntohs(addr.sin_port);
    // Started last, since the thread uses everything set above. It captures the state's heap
    // address, which stays valid until the destructor has joined it.
    state_->acceptor = std::thread([s = state_.get()] { s->accept_loop(); });
}

HttpServer::~HttpServer() {
    auto& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        // Set under the lock before any socket is shut down, so the acceptor, once woken, sees the
        // flag and returns instead of accepting again.
        s.stopping = true;
        // Wakes the acceptor and every connection blocked on reading.
        ::shutdown(s.listener, SHUT_RDWR);
        for (int fd : s.open) ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes the workers that sit in a delay or a trickle pause, which shutting down their sockets
    // doesn't do.
    s.stopped.notify_all();
    // After this join nothing adds to `workers`, so the list can be walked without the mutex.
    // Holding it here would deadlock, as each worker needs it in `finish`.
    s.acceptor.join();
    for (auto& w : s.workers) w.join();
    ::close(s.listener);
}

std::string HttpServer::base() const {
    return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
}

std::vector<Received> HttpServer::received() const {
    // The log is copied under the lock, so the caller's list stays unchanged while later requests
    // arrive.
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

uint16_t closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The address still holds the port after the close, and as the socket never listened, a
    // connection to it is refused unless something else takes the port meanwhile.
    return ntohs(addr.sin_port);
}

}  // namespace test_support
