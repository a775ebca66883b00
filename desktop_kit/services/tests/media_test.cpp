/*
 * Checks byte-range parsing, tokens and content types as plain functions, then the same registered
 * files over two paths: real loopback sockets and in_app_response, which needs none. Most server
 * tests build a Files, which registers three files, and then read them with get() or with requests
 * written by hand on a connection they keep. The server lives in the test process, so a crash
 * there ends the whole run. For the flood test the binary starts itself again, and an initializer
 * turns that child into a media server before main begins.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "base/testing/flood_checks.h"
#include "base/testing/temp_folder.h"
#include "base/waiting_connections.h"
#include "desktop_kit/services/media.h"

using namespace desktop_kit::media;
using namespace std::chrono_literals;

namespace {

// Byte i depends on i alone, so a short result is a prefix of a longer one and a slice of one big
// string can stand for part of any file made here. Offset 500, for example, holds 'a' + 500 % 26 =
// 'g'.
std::string bytes_of(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// Gives a blocking socket that the caller closes, or -1. On -1 the later send and recv calls fail
// too, so read_answer reports the connection as closed.
int connect_to(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // After ten silent seconds recv returns -1, so a server that neither answers nor closes fails
    // the test instead of hanging it.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// The server may have closed already; without MSG_NOSIGNAL the SIGPIPE would kill the test binary.
// A failed send is ignored because the read that follows shows it.
void send_text(int fd, const std::string& s) { (void)::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

struct Answer {
    std::string head;  // status line and headers
    std::string body;
    bool closed = false;  // the server closed the connection instead of answering
};

// Reads one answer: its head, then Content-Length bytes (none for HEAD).
Answer read_answer(int fd, bool head_only = false) {
    Answer a;
    std::string buf;
    // A head can arrive in several pieces, and one recv can carry the end of the head together
    // with the start of the body.
    char chunk[65536];
    size_t end = std::string::npos;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero is an orderly close, a negative result an error or the receive limit. All of them
        // set closed and leave the head empty.
        if (n <= 0) {
            a.closed = true;
            return a;
        }
        buf.append(chunk, static_cast<size_t>(n));
    }
    // Keeps the last header's own line end and drops the blank line, so a test can search for any
    // header together with its "\r\n".
    a.head = buf.substr(0, end + 2);
    a.body = buf.substr(end + 4);
    std::smatch m;
    size_t length = 0;
    if (std::regex_search(a.head, m, std::regex("Content-Length: ([0-9]+)"))) length = std::stoull(m[1]);
    // An answer to HEAD may name the length of a body that is not sent; waiting for it would run
    // into the receive limit.
    if (head_only) length = 0;
    while (a.body.size() < length) {
        // Asking for no more than the missing bytes leaves whatever follows on a kept connection
        // to the next call.
        ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, length - a.body.size()), 0);
        // A body cut short is returned as it is, without setting closed; the callers notice by its
        // size.
        if (n <= 0) break;
        a.body.append(chunk, static_cast<size_t>(n));
    }
    return a;
}

// True when the server has closed the connection.
bool closed_by_server(int fd) {
    // Blocks until a byte, the end or an error comes. An unread byte or a reset gives false, so
    // call it only when no answer is pending.
    char c;
    return ::recv(fd, &c, 1, 0) == 0;
}

// Uses a fresh connection for each request. The target goes into the request line untouched, so
// malformed ones can be sent, and every line in headers must bring its own "\r\n".
Answer get(uint16_t port, const std::string& target, const std::string& headers = "", const std::string& method = "GET") {
    int fd = connect_to(port);
    send_text(fd, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    Answer a = read_answer(fd, method == "HEAD");
    ::close(fd);
    return a;
}

std::string path_of(const std::string& url) { return url.substr(url.rfind('/')); }

// Its value is the folder to serve. The flood test hands both to spawn_limited, and the child
// reads them back below.
constexpr const char* flooded_variable = "QUILLORA_TEST_FLOODED_MEDIA";

// Run again as the media server for the flood: serves "clip.mp4" of the folder named by the
// variable, writes its URL to "url" there, and stays until it is killed.
const bool flooded_child = [] {
    // In an ordinary run the variable is unset and the initializer returns at once. In the child
    // it does not return, so no test runs there.
    const char* folder = std::getenv(flooded_variable);
    if (!folder) return false;
    auto url = publish(std::filesystem::path(folder) / "clip.mp4");
    if (!url) std::_Exit(3);
    // Written only after publish has succeeded: the parent takes a non-empty "url" as the sign
    // that the server can be asked.
    test_support::write_text(std::filesystem::path(folder) / "url", *url);
    // pause returns after a handled signal, hence the loop.
    for (;;) ::pause();
}();

// Owns the folder, so the files exist as long as the object does. The three strings are full
// loopback URLs, not paths.
struct Files {
    test_support::TempFolder folder;
    std::string big, small, empty;
    Files() {
        test_support::write_text(folder / "screen.mov", bytes_of(10'000'000));
        test_support::write_text(folder / "song.mp3", bytes_of(1000));
        test_support::write_text(folder / "empty.wav", "");
        // publish comes first because it starts a new take. The share calls after it add URLs and
        // leave the published one working.
        big = *publish(folder / "screen.mov");
        small = *share(folder / "song.mp3");
        empty = *share(folder / "empty.wav");
    }
};

}  // namespace

TEST(MediaRange, ParsesOneRangeAgainstTheSize) {
    using R = std::optional<std::pair<uint64_t, uint64_t>>;
    // want holds the first and last byte, both included, so all of 1000 bytes is {0, 999}; no
    // value means nothing can be served. An end or suffix beyond the file is clipped:
    // "bytes=0-5000" ends at 999 and "bytes=-5000" starts at 0. A number too large for 64 bits is
    // refused instead, and of several ranges the first counts.
    struct Case { std::optional<std::string> header; uint64_t size; R want; } cases[] = {
        {std::nullopt, 1000, R({0, 999})},
        {std::nullopt, 0, R()},
        {"bytes=0-", 10'000'000, R({0, 9'999'999})},
        {"bytes=-500", 1000, R({500, 999})},
        {"bytes=-5000", 1000, R({0, 999})},
        {"bytes=100-50", 1000, R()},
        {"bytes=1000-", 1000, R()},
        {"items=0-10", 1000, R()},
        {"bytes=abc-", 1000, R()},
        {"bytes=0-9,20-29", 1000, R({0, 9})},
        {" bytes= 5 - 7 ", 1000, R({5, 7})},
        {"bytes=+5-+7", 1000, R({5, 7})},
        {"bytes=-0", 1000, R()},
        {"bytes=-", 1000, R()},
        {"bytes=5", 1000, R()},
        {"Bytes=0-1", 1000, R()},
        {"bytes=0-99999999999999999999", 1000, R()},
        {"bytes=0-5000", 1000, R({0, 999})},
    };
    for (const auto& c : cases) {
        // The view points into the case's own string, which outlives the call.
        auto h = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
        EXPECT_EQ(byte_range(h, c.size), c.want) << c.header.value_or("(none)") << " of " << c.size;
    }
}

TEST(MediaNames, TokensTypesAndPaths) {
    // The token is the last path segment without its extension or query, whether it comes from a
    // full URL, an in-app path or alone.
    EXPECT_EQ(token_of("http://127.0.0.1:5/abc.mp4"), "abc");
    EXPECT_EQ(token_of("/media/abc.mp4"), "abc");
    EXPECT_EQ(token_of("abc"), "abc");
    EXPECT_EQ(token_of("/x/abc?x=1"), "abc");
    // The extension keeps its letter case here, although content_type ignores it.
    EXPECT_EQ(in_app_path("http://127.0.0.1:5/abc.MOV"), "/media/abc.MOV");
    // Letter case doesn't matter, and an unlisted or missing extension falls back to video/mp4,
    // which is why even "a.webm" gets that type.
    struct Case { const char* file; const char* type; } types[] = {
        {"a.mov", "video/quicktime"}, {"a.PNG", "image/png"}, {"a.jpg", "image/jpeg"}, {"a.JPEG", "image/jpeg"},
        {"a.mp3", "audio/mpeg"}, {"a.m4a", "audio/mp4"}, {"a.aac", "audio/mp4"}, {"a.wav", "audio/wav"},
        {"a.ogg", "audio/ogg"}, {"a.flac", "audio/flac"}, {"a.webm", "video/mp4"}, {"a", "video/mp4"},
    };
    for (auto t : types) EXPECT_EQ(content_type(t.file), t.type) << t.file;
}

TEST(MediaNames, TenThousandTokensAreDistinct) {
    test_support::TempFolder folder;
    std::set<std::string> seen;
    const std::regex form("[0-9a-f]{32}");
    for (int i = 0; i < 10000; ++i) {
        // "x" is not on disk: share registers a name without needing the file to exist.
        auto url = share(folder / "x");
        ASSERT_TRUE(url);
        const std::string token = token_of(*url);
        ASSERT_TRUE(std::regex_match(token, form)) << token;
        seen.insert(token);
        // Dropping each URL keeps the registry from growing to ten thousand entries during the
        // loop.
        unpublish(*url);
    }
    // A set holds equal tokens once, so a single repeat would leave 9999.
    EXPECT_EQ(seen.size(), 10000u);
    // Without an extension to copy, a published file gets ".mp4" and a shared one ".bin".
    auto url = publish(folder / "screen");
    EXPECT_TRUE(url->ends_with(".mp4"));
    EXPECT_TRUE(share(folder / "song")->ends_with(".bin"));
    EXPECT_TRUE(std::regex_match(*url, std::regex("http://127\\.0\\.0\\.1:[0-9]+/[0-9a-f]{32}\\.mp4")));
}

TEST(MediaServer, AnswersBothPathsAsWritten) {
    Files f;
    const uint16_t port = server()->port;
    // Each row is asked over both paths. They differ in two ways: one in-app answer carries at
    // most 4,194,304 bytes, while the loopback server sends the whole range, and an in-app success
    // is 206 even without a Range.
    struct Case {
        std::string url;
        std::optional<std::string> range;
        int status;
        std::string content_range;  // empty: no such header
        size_t bytes;               // loopback body size
        size_t in_app_bytes;
        size_t first;               // offset of the first byte served
    } cases[] = {
        {f.big, "bytes=0-", 206, "bytes 0-9999999/10000000", 10'000'000, 4'194'304, 0},
        {f.big, std::nullopt, 200, "", 10'000'000, 4'194'304, 0},
        {f.small, "bytes=-500", 206, "bytes 500-999/1000", 500, 500, 500},
        {f.small, "bytes=-5000", 206, "bytes 0-999/1000", 1000, 1000, 0},
        {f.small, "bytes=100-50", 416, "bytes */1000", 0, 0, 0},
        {f.small, "bytes=1000-", 416, "bytes */1000", 0, 0, 0},
        {f.small, "items=0-1", 416, "bytes */1000", 0, 0, 0},
        {f.small, "bytes=abc-", 416, "bytes */1000", 0, 0, 0},
        {f.small, "bytes=-0", 416, "bytes */1000", 0, 0, 0},
        {f.small, "bytes=0-99999999999999999999", 416, "bytes */1000", 0, 0, 0},
        {f.small, "bytes=10-19, 30-39", 206, "bytes 10-19/1000", 10, 10, 10},
        {f.empty, std::nullopt, 416, "bytes */0", 0, 0, 0},
        {f.empty, "bytes=0-", 416, "bytes */0", 0, 0, 0},
    };
    // The small file has the same pattern, so its expected bytes can be cut from this string too.
    const std::string big = bytes_of(10'000'000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.range.value_or("(no range)"));
        const std::string header = c.range ? "Range: " + *c.range + "\r\n" : "";
        Answer a = get(port, path_of(c.url), header);
        const std::string status = c.status == 200 ? "HTTP/1.1 200 OK\r\n"
                                   : c.status == 206 ? "HTTP/1.1 206 Partial Content\r\n"
                                                     : "HTTP/1.1 416 Range Not Satisfiable\r\n";
        EXPECT_TRUE(a.head.starts_with(status)) << a.head;
        if (c.content_range.empty()) {
            EXPECT_EQ(a.head.find("Content-Range"), std::string::npos);
        } else {
            EXPECT_NE(a.head.find("Content-Range: " + c.content_range + "\r\n"), std::string::npos) << a.head;
        }
        if (c.status != 416) {
            EXPECT_NE(a.head.find("Cache-Control: no-store\r\n"), std::string::npos);
            EXPECT_NE(a.head.find("Accept-Ranges: bytes\r\n"), std::string::npos);
        }
        EXPECT_EQ(a.body.size(), c.bytes);
        // Compared inside EXPECT_TRUE so that a failure doesn't print ten million bytes.
        EXPECT_TRUE(a.body == big.substr(c.first, c.bytes));

        Headers h;
        if (c.range) h.emplace_back("Range", *c.range);
        Response r = in_app_response({in_app_path(c.url), h});
        // The row with status 200 is the one without a Range on a file that has bytes; in-app it
        // becomes 206 for the first part.
        EXPECT_EQ(r.status, c.status == 200 ? 206 : c.status);
        EXPECT_EQ(r.body.size(), c.in_app_bytes);
        EXPECT_TRUE(r.body == big.substr(c.first, c.in_app_bytes));
    }
    Response first = in_app_response({in_app_path(f.big), {}});
    // With no Range the first 4,194,304 bytes are served, so the last offset is 4194303. Headers
    // is compared whole, so an additional or reordered header fails as well.
    EXPECT_EQ(first.headers, (Headers{{"Content-Type", "video/quicktime"}, {"Accept-Ranges", "bytes"},
                                      {"Content-Range", "bytes 0-4194303/10000000"}, {"Content-Length", "4194304"}}));
}

TEST(MediaServer, RefusesWhatIsNotARegisteredFile) {
    Files f;
    const uint16_t port = server()->port;
    // Compared with the entire head, so a refusal carries no header besides Content-Length.
    const std::string notfound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
    // The loopback server takes just "/token.ext": the in-app "/media" prefix and a full URL are
    // refused even for a registered file. The last target is well formed but its token was not
    // registered.
    for (const std::string& target : std::vector<std::string>{"/../../etc/passwd", "/media/../x", "/media" + path_of(f.small),
                                     "http://127.0.0.1:" + std::to_string(port) + path_of(f.small), "/", "*",
                                     "/0123456789abcdef0123456789abcdef.mp4"}) {
        EXPECT_EQ(get(port, target).head, notfound) << target;
    }
    EXPECT_EQ(get(port, path_of(f.small), "", "POST").head, notfound);
    EXPECT_EQ(in_app_response({"/media/nothing.mp4", {}}).status, 404);
    // HEAD: the head alone; RANGE in capitals counts.
    Answer head = get(port, path_of(f.small), "RANGE: bytes=0-9\r\n", "HEAD");
    // Content-Range still tells which bytes GET would send: 0-9 of 1000.
    EXPECT_TRUE(head.head.starts_with("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/1000\r\n"));
    // A file removed after it was registered.
    std::filesystem::remove(f.folder / "song.mp3");
    // The URL is still registered, so the refusal comes from looking at the disk when the request
    // arrives.
    EXPECT_EQ(get(port, path_of(f.small)).head, notfound);
    EXPECT_EQ(in_app_response({in_app_path(f.small), {}}).status, 404);
    // A new take forgets the old one's files.
    std::string big = f.big;
    // The URL from the first publish stops working although screen.mov is still in the folder.
    publish(f.folder / "empty.wav");
    EXPECT_EQ(get(port, path_of(big)).head, notfound);
    // There is no such registration; the call merely has to return quietly.
    unpublish("/media/whatever.mp4");
}

// A pipe or a device put under a shared file's name is not served: its connection would wait for
// a writer for ever, or never end.
TEST(MediaServer, ServesOnlyRegularFiles) {
    Files f;
    const uint16_t port = server()->port;
    const std::string notfound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
    const auto pipe = f.folder / "back.png", endless = f.folder / "endless.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // no writer ever comes
    // The file type must be judged behind the link: /dev/zero would supply bytes without end.
    std::filesystem::create_symlink("/dev/zero", endless);
    for (const auto& file : {pipe, endless}) {
        // share hands out a URL for either one; the refusal comes with the request.
        auto url = share(file);
        ASSERT_TRUE(url) << file;
        EXPECT_EQ(get(port, path_of(*url)).head, notfound) << file;
        EXPECT_EQ(in_app_response({in_app_path(*url), {}}).status, 404) << file;
    }
    EXPECT_TRUE(get(port, path_of(f.small)).head.starts_with("HTTP/1.1 200 OK\r\n")) << "the server still answers";
}

TEST(MediaServer, KeepsAConnectionForAThousandRequests) {
    Files f;
    int fd = connect_to(server()->port);
    // The start runs from 0 to 999, so it stays inside the 1000 bytes; the last request asks for
    // "bytes=999-" and gets one byte.
    for (int i = 0; i < 1000; ++i) {
        send_text(fd, "GET " + path_of(f.small) + " HTTP/1.1\r\nRange: bytes=" + std::to_string(i % 1000) + "-\r\n\r\n");
        Answer a = read_answer(fd);
        ASSERT_FALSE(a.closed) << i;
        // An exact size also shows that the answers stay in step: leftover bytes would be taken
        // for the start of the next head.
        ASSERT_EQ(a.body.size(), 1000 - static_cast<size_t>(i % 1000)) << i;
    }
    ::close(fd);
}

// Each bound ends only the connection that crossed it.
TEST(MediaServer, BoundsCloseOnlyTheirOwnConnection) {
    Files f;
    const uint16_t port = server()->port;
    // Opened before the offenders and used after them, to show that an unrelated connection
    // survives.
    int keeper = connect_to(port);
    // Each row crosses one bound. In the PUT row the five body bytes are "GET /": a server that
    // skipped Content-Length and read on would take them for the start of another request.
    struct Case { const char* what; std::string bytes; } cases[] = {
        {"a long request line", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n"},
        {"a long header", "GET " + path_of(f.small) + " HTTP/1.1\r\nX: " + std::string(9000, 'b') + "\r\n\r\n"},
        {"too many headers", [&] {
             std::string s = "GET " + path_of(f.small) + " HTTP/1.1\r\n";
             for (int i = 0; i < 101; ++i) s += "X-" + std::to_string(i) + ": y\r\n";
             return s + "\r\n";
         }()},
        {"a line that isn't UTF-8", "GET /\xff\xfe HTTP/1.1\r\n\r\n"},
        {"another method with a body", "PUT " + path_of(f.small) + " HTTP/1.1\r\nContent-Length: 5\r\n\r\nGET /"},
    };
    for (const auto& c : cases) {
        int fd = connect_to(port);
        send_text(fd, c.bytes);
        // Collects everything until the connection ends. A refusal may be sent before the close,
        // but no row may get the file.
        std::string rest;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) rest.append(buf, static_cast<size_t>(n));
        // Closed, possibly reset when unread bytes were left behind; not left waiting.
        EXPECT_TRUE(n == 0 || errno == ECONNRESET) << c.what << ": " << n << " " << errno;
        EXPECT_EQ(rest.find("200 OK"), std::string::npos) << c.what;
        ::close(fd);
    }
    // A client that leaves in the middle of a body.
    int leaver = connect_to(port);
    // The client takes at most 1000 of ten million bytes and leaves, so the server's further sends
    // fail. It shares this process, where an unhandled SIGPIPE would end the test run.
    send_text(leaver, "GET " + path_of(f.big) + " HTTP/1.1\r\n\r\n");
    char some[1000];
    (void)::recv(leaver, some, sizeof some, 0);
    ::close(leaver);

    send_text(keeper, "GET " + path_of(f.small) + " HTTP/1.1\r\n\r\n");
    // The answer shows that the server and this connection outlived all the cases above.
    Answer a = read_answer(keeper);
    EXPECT_EQ(a.body.size(), 1000u);
    ::close(keeper);
}

// True when the server has closed the connection, without waiting for it.
bool closed_now(int fd) {
    // An open connection with nothing to read gives -1, hence false. An unread byte would be
    // consumed and also give false, so read the pending answers first.
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

TEST(MediaServer, AtMost64ConnectionsAtOnceAndANewOneTakesTheLongestWaitingsPlace) {
    Files f;
    const uint16_t port = server()->port;
    std::vector<int> open;
    for (int i = 0; i < 64; ++i) open.push_back(connect_to(port));
    // Every one of them is being served.
    for (int fd : open) send_text(fd, "HEAD " + path_of(f.small) + " HTTP/1.1\r\n\r\n");
    // Reading all 64 answers makes sure that each connection was accepted and is now waiting for
    // another request before the extra one comes.
    for (int fd : open) EXPECT_FALSE(read_answer(fd, true).closed);
    int extra = connect_to(port);
    send_text(extra, "HEAD " + path_of(f.small) + " HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(read_answer(extra, true).closed);
    auto closed = [&] { return std::count_if(open.begin(), open.end(), closed_now); };
    // The close may reach the client a little later, so the count is polled. Reading a closed
    // socket gives 0 again each time, so repeated checks don't change it.
    EXPECT_TRUE(test_support::eventually([&] { return closed() == 1; })) << closed();
    ::close(extra);
    for (int fd : open) ::close(fd);
}

// Connections that trickle a byte now and then, far within the idle limit, hold no place a
// real request needs, and none holds its place past the head's deadline.
TEST(MediaServer, TricklingConnectionsKeepNoOneOut) {
    Files f;
    const uint16_t port = server()->port;
    std::vector<int> trickling;
    // Fills all 64 places with connections whose head has only begun; the real request must push
    // one of them out.
    for (int i = 0; i < 64; ++i) {
        trickling.push_back(connect_to(port));
        send_text(trickling.back(), "G");
    }
    const auto start = std::chrono::steady_clock::now();
    int fd = connect_to(port);
    send_text(fd, "GET " + path_of(f.big) + " HTTP/1.1\r\nRange: bytes=1000-1999\r\n\r\n");
    Answer a = read_answer(fd);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(a.closed);
    EXPECT_NE(a.head.find("206 Partial Content"), std::string::npos) << a.head;
    // Bytes 1000 to 1999 of the file, cut from the same pattern.
    EXPECT_EQ(a.body, bytes_of(2000).substr(1000));
    // The real figure is a few milliseconds; the limit only allows for a busy machine.
    EXPECT_LT(took, 5s);
    RecordProperty("answer_us", static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    ::close(fd);
    for (int t : trickling) ::close(t);
}

TEST(MediaServer, AHeadTricklingPastItsDeadlineIsClosed) {
    // A socket pair stands in for a client, so handle can be run with short limits of the test's
    // own instead of the shared server's.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::atomic<bool> served{false};
    // Only the head's deadline is shortened here; the other limits keep their defaults.
    auto room = base::waiting_connections::make_room({.head = 300ms});
    // The connection enters the room on the test's thread and then moves into the serving one. It
    // takes pair[0], so the test closes only pair[1].
    std::thread serving([&, connection = base::waiting_connections::enter(room, pair[0])] {
        handle(*connection);
        served = true;
    });
    // A byte every 100 ms keeps the idle limit far away; the head as a whole is late.
    const std::string request = "GET /never-registered HTTP/1.1\r\n\r\n";
    // The 34 bytes would take about 3.4 seconds, far past the 300 ms allowed. The loop ends early
    // once handle has returned.
    for (size_t i = 0; i < request.size() && !served; ++i) {
        send_text(pair[1], request.substr(i, 1));
        std::this_thread::sleep_for(100ms);
    }
    // Not an ASSERT: leaving the test with a joinable thread would terminate the program.
    EXPECT_TRUE(served.load());
    serving.join();
    ::close(pair[1]);
}

TEST(MediaServer, AnIdleConnectionIsClosed) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto room = base::waiting_connections::make_room({.idle = 200ms});
    std::thread serving([connection = base::waiting_connections::enter(room, pair[0])] { handle(*connection); });
    // Nothing is sent, so only the 200 ms idle limit can end this. The pair has no receive limit,
    // and the call waits until the other end closes.
    EXPECT_TRUE(closed_by_server(pair[1]));
    serving.join();
    ::close(pair[1]);
}

TEST(MediaServer, AShrunkFileEndsTheConnection) {
    test_support::TempFolder folder;
    test_support::write_text(folder / "grows.mov", "x");
    // Growing the file this way fills it with zero bytes without writing them one by one.
    std::filesystem::resize_file(folder / "grows.mov", 256'000'000);  // more than the sockets hold
    auto url = *publish(folder / "grows.mov");
    int fd = connect_to(server()->port);
    send_text(fd, "GET " + path_of(url) + " HTTP/1.1\r\n\r\n");
    char buf[1000];
    // The first bytes prove that the server has begun to send, with the full length already
    // promised in the head.
    ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
    // Shrinks the same file in place, unlike a rename, so the server finds fewer bytes than it
    // announced and can signal that only by closing.
    std::filesystem::resize_file(folder / "grows.mov", 10);
    std::string rest;
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) rest.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(n, 0);  // closed, not left waiting for bytes that never come
    ::close(fd);
}

// A recording replaced on disk (its compacted copy moved over it) is still served as it was to
// the URL its player reads, on both paths; publishing it again serves the new file.
TEST(MediaServer, AFileReplacedOnDiskIsServedAsItWasRegistered) {
    test_support::TempFolder folder;
    const std::string recorded = bytes_of(5000);
    test_support::write_text(folder / "screen.mov", recorded);
    const auto url = *publish(folder / "screen.mov");
    test_support::write_text(folder / ".compacting.mov", "compacted");
    // The rename puts another file under the name; the one registered earlier is no longer
    // reachable by its path.
    std::filesystem::rename(folder / ".compacting.mov", folder / "screen.mov");
    const uint16_t port = server()->port;
    // The new content has 9 bytes, so a range from 1000 would be refused if the server opened the
    // path again. The total of 5000 identifies the old file.
    Answer a = get(port, path_of(url), "Range: bytes=1000-1999\r\n");
    EXPECT_NE(a.head.find("Content-Range: bytes 1000-1999/5000\r\n"), std::string::npos) << a.head;
    EXPECT_TRUE(a.body == recorded.substr(1000, 1000));
    Response r = in_app_response({in_app_path(url), {{"Range", "bytes=1000-1999"}}});
    EXPECT_EQ(r.status, 206);
    EXPECT_TRUE(r.body == recorded.substr(1000, 1000));

    // Publishing again gives another URL, and the one from before is then forgotten.
    const auto again = *publish(folder / "screen.mov");
    EXPECT_EQ(get(port, path_of(again)).body, "compacted");
    EXPECT_EQ(get(port, path_of(url)).head, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n");
}

// 1,100 strangers connect and say nothing to a media server limited to 1,024 descriptors: its
// threads and descriptors stay bounded, no thread spins, and a real request is answered
// meanwhile. The figures go to the test's output.
TEST(MediaServer, ElevenHundredSilentConnectionsUnderADescriptorLimit) {
    test_support::TempFolder folder;
    test_support::write_text(folder / "clip.mp4", bytes_of(100000));
    auto child = test_support::spawn_limited(flooded_variable, folder.path.string());
    ASSERT_TRUE(child) << child.error().text;
    // The child has to start and register its file first, so it gets a generous minute.
    ASSERT_TRUE(test_support::eventually([&] { return !test_support::read_text(folder / "url").empty(); }, 60s));
    const std::string url = test_support::read_text(folder / "url");
    // The last colon stands before the port, and stoi stops at the slash after it: "5/abc.mp4"
    // gives 5.
    const uint16_t port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));

    auto flooded = test_support::flood(child->pid, {port});
    EXPECT_EQ(flooded.connections.front().fds.size(), 1100u);
    // The time covers connecting, the request and the whole body, while the silent connections are
    // still open.
    const auto start = std::chrono::steady_clock::now();
    Answer a = get(port, path_of(url));
    const double answered_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(a.head.find("200 OK"), std::string::npos) << a.head;
    EXPECT_EQ(a.body, bytes_of(100000));

    // most_open is passed along as the number of connections the server may hold, so the check
    // follows the rules if they change.
    test_support::check_flooded("media server", flooded, answered_ms, static_cast<long>(base::waiting_connections::media_rules.most_open));
    // The child sleeps for ever by design, so it has to be killed and then waited for, or it would
    // remain as a zombie.
    base::process::kill(*child);
    (void)base::process::wait(*child);
}
