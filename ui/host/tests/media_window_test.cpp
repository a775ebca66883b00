// The page's custom scheme under load: a large file in byte ranges, and a video that plays and
// seeks from it; and media from a loopback HTTP server.
#include "media_route.h"
#include "window_fixture.h"

#include "base/process.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_folder.h"
#include "ui/host/testing/http_get.h"

#include <fstream>
#include <future>

using namespace ui;
using namespace window_test;
namespace drive = ui::host::testing;

namespace {

struct MediaProps {
    std::filesystem::path folder;
    std::shared_ptr<MediaLog> log;
    std::string video;  // a src for the video element, or none
};

Node Media(const MediaProps& props) {
    use_route("media", media_route(props.folder, props.log));
    // The video's own events, which don't bubble, reach its handlers.
    auto state = use_signal("waiting");
    return div(p(cls("ready"), "ready"), p(cls("state"), state.read()),
               props.video.empty() ? Node{}
                                   : video(id("v"), src(props.video), attr("muted", ""), attr("preload", "auto"),
                                           on_loadedmetadata([=] { state.set("metadata"); }),
                                           on_error([=] { state.set("error"); })));
}

uint8_t byte_at(uint64_t i) { return static_cast<uint8_t>((i * 131 + i / 4099) & 0xff); }

// A file whose every byte tells where it lies, so a wrong offset shows.
std::filesystem::path big_file(const test_support::TempFolder& dir, uint64_t size) {
    std::string bytes(size, '\0');
    for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(byte_at(i));
    auto path = dir / "big.bin";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Six seconds of H.264 without sound; the noise makes it several answers of 4 MiB long, so a
// seek needs a range of its own.
std::filesystem::path h264_clip(const test_support::TempFolder& dir) {
    auto path = dir / "clip.mp4";
    base::process::Command c;
    c.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=6",
              "-vf", "noise=alls=30:allf=t", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "26", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
              path.string()};
    c.timeout = std::chrono::seconds(60);
    auto done = base::process::run(c);
    EXPECT_TRUE(done && done->ok()) << (done ? done->error : done.error().text);
    return path;
}

}  // namespace

// play() settles once enough of the video has arrived, which a busy machine may take longer for
// than one question to the page is given: the answer is kept in the page and waited for.
::testing::AssertionResult started_playing(ui::host::Window& w) {
    if (!drive::query(w, "(window.played = undefined, document.getElementById('v').play()"
                         ".then(() => window.played = 'playing', e => window.played = String(e)), 1)"))
        return ::testing::AssertionFailure() << "the page did not take play()";
    if (!drive::wait_for(w, "window.played !== undefined"))
        return ::testing::AssertionFailure() << "play() did not settle";
    auto played = drive::query(w, "window.played");
    if (!played || *played != "playing") return ::testing::AssertionFailure() << (played ? played->dump() : "no answer");
    // A busy machine's webview may leave a playing video's clock standing for good; the
    // application's player pauses and plays such a video again, and so does the page here, up to
    // the 1.1 s the tests play to.
    if (!drive::query(w, "(v => { window.restarts = 0; let last = -1, since = Date.now(), held = false; setInterval(() => {"
                         " if (held) { held = false; v.play().catch(() => {}); return; }"
                         " if (v.paused || v.currentTime > 1.1 || v.currentTime !== last) { last = v.currentTime; since = Date.now(); return; }"
                         " if (Date.now() - since < 3000) return;"
                         " v.pause(); held = true; window.restarts++; since = Date.now(); }, 250); return true; })"
                         "(document.getElementById('v'))"))
        return ::testing::AssertionFailure() << "the page did not take the clock's watch";
    return ::testing::AssertionSuccess();
}

TEST(MediaWindow, SchemeAnswersRangesOfALargeFile) {
    test_support::TempFolder dir;
    const uint64_t size = 10 * 1000 * 1000;
    big_file(dir, size);
    auto log = std::make_shared<MediaLog>();
    auto w = open_main(component(Media, {dir.path, log, ""}));
    ASSERT_TRUE(w);

    struct Case {
        std::string range;
        int status;
        uint64_t start, end;  // inclusive
    } cases[] = {
        {"bytes=0-15", 206, 0, 15},
        {"bytes=5000000-5000099", 206, 5000000, 5000099},
        {"bytes=9999990-", 206, 9999990, 9999999},
        {"bytes=20000000-", 416, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        auto got = drive::query(*w, "fetch('/media/big.bin', {headers: {Range: '" + c.range +
                                        "'}}).then(async r => [r.status, r.headers.get('Content-Range'),"
                                        " Array.from(new Uint8Array(await r.arrayBuffer()))])");
        ASSERT_TRUE(got) << got.error().text;
        EXPECT_EQ((*got)[0], c.status);
        if (c.status != 206) continue;
        EXPECT_EQ((*got)[1], "bytes " + std::to_string(c.start) + "-" + std::to_string(c.end) + "/" + std::to_string(size));
        std::vector<int> want;
        for (uint64_t i = c.start; i <= c.end; ++i) want.push_back(byte_at(i));
        EXPECT_EQ((*got)[2].get<std::vector<int>>(), want);
    }

    // A 4 MiB answer arrives whole and unchanged.
    auto sum = drive::query(*w, "fetch('/media/big.bin', {headers: {Range: 'bytes=1000000-'}})"
                                ".then(async r => { const b = new Uint8Array(await r.arrayBuffer()); let s = 0;"
                                " for (let i = 0; i < b.length; ++i) s = (s * 31 + b[i]) % 1000000007; return [b.length, s]; })");
    ASSERT_TRUE(sum) << sum.error().text;
    uint64_t want = 0;
    for (uint64_t i = 1000000; i < 1000000 + 4 * 1024 * 1024; ++i) want = (want * 31 + byte_at(i)) % 1000000007;
    EXPECT_EQ((*sum)[0], 4 * 1024 * 1024);
    EXPECT_EQ((*sum)[1], want);

    // Without a route the scheme answers 404 and the page goes on.
    auto missing = drive::query(*w, "fetch('/nothing/here').then(r => r.status)");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, 404);
    ui::host::close(*w);
}

TEST(MediaWindow, VideoPlaysAndSeeksInAServedFile) {
    test_support::TempFolder dir;
    h264_clip(dir);
    auto log = std::make_shared<MediaLog>();
    auto w = open_main(component(Media, {dir.path, log, "/media/clip.mp4"}));
    ASSERT_TRUE(w);
    ASSERT_TRUE(drive::wait_for(*w, "document.getElementById('v')"));
    EXPECT_TRUE(shows(*w, ".state", "metadata"));
    // The page pauses the video itself once it has played past a second and play() has settled
    // (which may come later, and a pause before then rejects it): on a busy machine the test's
    // next turn may come after the clip's end, and this webview never finishes a seek in a video
    // that has ended.
    ASSERT_TRUE(drive::query(*w, "(v => (v.addEventListener('timeupdate', function past() {"
                                 " if (window.played !== 'playing' || v.currentTime <= 1.1) return;"
                                 " v.pause(); v.removeEventListener('timeupdate', past); }), true))"
                                 "(document.getElementById('v'))"));
    ASSERT_TRUE(started_playing(*w));
    EXPECT_TRUE(drive::wait_for(*w, "document.getElementById('v').paused && document.getElementById('v').currentTime > 1.1"))
        << "the video did not play past 1 s";

    // A webview stalled for seconds still lets the clip run to its end; it then leaves the end
    // played and paused in one turn, as the application's player does, so the seek goes through.
    auto seeked = drive::query(*w, "new Promise(done => { const v = document.getElementById('v');"
                                   " if (v.ended) v.play().catch(() => {}); v.pause();"
                                   " v.addEventListener('seeked', () => done(v.currentTime), {once: true});"
                                   " v.currentTime = 5; })");
    ASSERT_TRUE(seeked) << seeked.error().text;
    EXPECT_NEAR(seeked->get<double>(), 5.0, 0.1);
    std::lock_guard lock(log->m);
    EXPECT_TRUE(std::ranges::any_of(log->ranges, [](const std::string& r) { return r.starts_with("bytes=") && !r.starts_with("bytes=0-"); }))
        << "no request started past the file's first bytes: " << testing::PrintToString(log->ranges);
    ui::host::close(*w);
}

TEST(MediaWindow, VideoOfAMissingFileReportsAnError) {
    test_support::TempFolder dir;
    auto w = open_main(component(Media, {dir.path, std::make_shared<MediaLog>(), "/media/missing.mp4"}));
    ASSERT_TRUE(w);
    EXPECT_TRUE(shows(*w, ".state", "error"));
    ui::host::close(*w);
}

TEST(MediaWindow, VideoLoadsFromALoopbackServer) {
    test_support::TempFolder dir;
    auto clip = h264_clip(dir);
    // Byte ranges, as the application's loopback media server answers them.
    test_support::HttpServer server([clip](const test_support::Received& r) {
        if (r.target != "/clip.mp4") return test_support::Answer{404, "", {}};
        auto range = r.header("Range").value_or("");
        auto answer = serve_file(clip, range, UINT64_MAX);
        if (range.empty()) answer.status = 200;
        std::erase_if(answer.headers, [](const auto& h) { return h.first == "Content-Length"; });
        if (answer.status == 200)
            std::erase_if(answer.headers, [](const auto& h) { return h.first == "Content-Range"; });
        return test_support::Answer{answer.status, std::move(answer.body), std::move(answer.headers)};
    });
    auto w = open_main(component(Media, {dir.path, std::make_shared<MediaLog>(), server.base() + "/clip.mp4"}));
    ASSERT_TRUE(w);
    EXPECT_TRUE(drive::wait_for(*w, "document.getElementById('v') && document.getElementById('v').readyState >= 1"))
        << "the video's metadata did not load";
    auto duration = drive::query(*w, "document.getElementById('v').duration");
    ASSERT_TRUE(duration);
    EXPECT_NEAR(duration->get<double>(), 6.0, 0.1);
    ASSERT_TRUE(started_playing(*w));
    EXPECT_TRUE(drive::wait_for(*w, "document.getElementById('v').currentTime > 1.1"))
        << "the video did not play past 1 s: " << drive::query(*w, "[document.getElementById('v').currentTime, window.restarts]")->dump();
    ui::host::close(*w);
}

TEST(MediaWindow, BridgeServesTheRoutesOnlyWithItsSecretAndJoinsPieces) {
    test_support::TempFolder dir;
    const uint64_t size = 10 * 1000 * 1000;
    big_file(dir, size);
    auto w = open_main(component(Media, {dir.path, std::make_shared<MediaLog>(), ""}));
    ASSERT_TRUE(w);
    auto base = drive::query(*w, "document.documentElement.dataset.media");
    ASSERT_TRUE(base && base->is_string());
    std::string address = *base;  // http://127.0.0.1:PORT/SECRET
    size_t colon = address.rfind(':');
    size_t slash = address.find('/', colon);
    auto port = static_cast<uint16_t>(std::stoi(address.substr(colon + 1, slash - colon - 1)));
    std::string secret = address.substr(slash);

    // The routes answer on the UI thread, so the event loop runs while the test thread waits.
    auto ask = [&](const std::string& method, const std::string& path, const std::string& range) {
        std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              (range.empty() ? "" : "Range: " + range + "\r\n") + "Connection: close\r\n\r\n";
        auto answer = std::async(std::launch::async, [=] { return drive::exchange(port, request); });
        ui::host::run_until([&] { return answer.wait_for(0s) == std::future_status::ready; }, drive::page_wait);
        auto got = answer.get();
        EXPECT_TRUE(got) << got.error().text;
        return got.value_or("");
    };
    auto body_of = [](const std::string& answer) { return answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4)); };
    auto expected = [](uint64_t from, uint64_t to) {
        std::string s;
        for (uint64_t i = from; i <= to; ++i) s += static_cast<char>(byte_at(i));
        return s;
    };

    EXPECT_TRUE(ask("GET", "/0123456789abcdef0123456789abcdef/media/big.bin", "").starts_with("HTTP/1.1 404"));
    EXPECT_TRUE(ask("GET", "/media/big.bin", "").starts_with("HTTP/1.1 404"));

    // The whole file, joined from the route's pieces of at most 4 MiB.
    auto whole = ask("GET", secret + "/media/big.bin", "");
    EXPECT_TRUE(whole.starts_with("HTTP/1.1 200")) << whole.substr(0, 200);
    EXPECT_NE(whole.find("Content-Length: 10000000\r\n"), std::string::npos);
    EXPECT_EQ(body_of(whole).size(), size);
    EXPECT_TRUE(body_of(whole) == expected(0, size - 1)) << "the joined body differs from the file";

    auto tail = ask("GET", secret + "/media/big.bin", "bytes=2000000-");
    EXPECT_TRUE(tail.starts_with("HTTP/1.1 206")) << tail.substr(0, 200);
    EXPECT_NE(tail.find("Content-Range: bytes 2000000-9999999/10000000\r\n"), std::string::npos);
    EXPECT_TRUE(body_of(tail) == expected(2000000, size - 1));

    auto piece = ask("GET", secret + "/media/big.bin", "bytes=100-115");
    EXPECT_TRUE(piece.starts_with("HTTP/1.1 206"));
    EXPECT_EQ(body_of(piece), expected(100, 115));

    auto head = ask("HEAD", secret + "/media/big.bin", "");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200"));
    EXPECT_NE(head.find("Content-Length: 10000000\r\n"), std::string::npos);
    EXPECT_EQ(body_of(head), "");

    // A played file's first megabyte goes ahead of the rest; the body stays whole across the seam.
    std::filesystem::copy_file(dir / "big.bin", dir / "big.mp4");
    for (uint64_t from : {uint64_t{0}, uint64_t{1000000}}) {
        auto played = ask("GET", secret + "/media/big.mp4", from ? "bytes=" + std::to_string(from) + "-" : "");
        EXPECT_NE(played.find("Content-Type: video/mp4\r\n"), std::string::npos) << played.substr(0, 200);
        EXPECT_TRUE(body_of(played) == expected(from, size - 1)) << "the played body from " << from << " differs";
    }
    ui::host::close(*w);
}
