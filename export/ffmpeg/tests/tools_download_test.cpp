/*
 * Downloads ffmpeg from a local server that plays the download site, then checks the folder, the
 * error text and the number of requests. A download asks for a fixed address, takes the archive's
 * name from the redirect, checks the archive against the checksum published beside it, and unpacks
 * and installs the program. site_serving holds the answers for a good run, and tests change some
 * of them to break one step. Two tests run downloads at the same time, one in threads and one in
 * processes, for which this program starts itself again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/process.h"
#include "base/sha256.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_folder.h"
#include "export/ffmpeg/tools.h"
#include "zip_fixture.h"

namespace quillora_export::tools {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Answer;
using test_support::HttpServer;
using test_support::TempFolder;

// Must agree with the linux and amd64 that from puts in its Download, or the first request misses.
const std::string redirect_target = "/redirect/latest/linux/amd64/release/ffmpeg.zip";

// A download site serving one build; tests change its answers before starting the server.
std::map<std::string, Answer> site_serving(const std::string& archive, const std::string& name = "ffmpeg-7.1.zip") {
    // The hash is taken from the bytes given here, so a test that changes the archive's answer
    // afterwards breaks the match. The name appears in all three answers and has to be the same in
    // each.
    return {
        {redirect_target, test_support::redirect("/builds/" + name)},
        {"/builds/" + name + ".sha256", {.body = base::sha256::hex(archive) + "  " + name + "\n"}},
        {"/builds/" + name, {.body = archive}},
    };
}

// Larger than one 64 KiB piece, so progress is reported several times.
std::string good_archive() {
    // 300000 bytes of filler are four full pieces of 65536 and part of a fifth, as long as they
    // hardly shrink when packed.
    return testing::zip_of({{"ffmpeg-7.1/LICENSE", testing::noise(300000)}, {"ffmpeg-7.1/ffmpeg", testing::fake_ffmpeg}});
}

// These settings have no time-out, so a test with a silent server has to cancel or set a limit of
// its own.
Download from(const HttpServer& server) { return {server.base(), "linux", "amd64", http::config()}; }

// Everything in the folder but the lock file.
std::set<std::string> contents(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // With the error code, a folder that can't be opened gives an empty set instead of an
    // exception, so an absent folder counts as empty.
    for (auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename() != "download.lock") names.insert(e.path().filename().string());
    return names;
}

size_t requests_for(const HttpServer& server, const std::string& target) {
    size_t n = 0;
    for (auto& r : server.received()) n += r.target == target;
    return n;
}

TEST(Download, InstallsVerifiedProgramOnce) {
    HttpServer server(test_support::routes(site_serving(good_archive())));
    TempFolder tmp;
    // Neither folder exists yet, so the download has to create both.
    fs::path folder = tmp / "data" / "tools";
    std::vector<float> reports;
    auto got = ensure_ffmpeg(folder, from(server), [&](float f) { reports.push_back(f); }, [] { return false; });
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, folder / "ffmpeg");

    struct stat st{};
    ASSERT_EQ(::stat(got->c_str(), &st), 0);
    // The mask keeps the permission bits with setuid, setgid and sticky and drops the file type,
    // so the mode must be exactly 0755: everyone may run the program, only its owner may change
    // it.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(contents(folder), std::set<std::string>{"ffmpeg"});  // no part file, nothing unpacked left
    auto ran = base::process::run({.argv = {got->string(), "-version"}});
    ASSERT_TRUE(ran && ran->ok());
    EXPECT_EQ(ran->output, "ffmpeg version 7.1-test\n");

    // Progress may stand still between two reports but not go back, and it has to end at 1.
    ASSERT_GT(reports.size(), 2u);
    EXPECT_FLOAT_EQ(reports.back(), 1.0f);
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i], reports[i - 1]);

    // An installed program is returned without a single request, so the count must not move.
    size_t asked = server.received().size();
    auto again = ensure_ffmpeg(folder, from(server), [](float) {}, [] { return false; });
    ASSERT_TRUE(again);
    EXPECT_EQ(server.received().size(), asked);
}

TEST(Download, RedirectToAFullAddressAndNoSizeGivesNoProgress) {
    std::string archive = good_archive();
    TempFolder tmp;
    HttpServer files(test_support::routes({
        {"/b/ffmpeg.zip.sha256", {.body = "SHA256 (ffmpeg.zip) = " + base::sha256::hex(archive)}},
        // Without Content-Length: the body ends when the connection closes.
        {"/b/ffmpeg.zip", {.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + archive}},
    }));
    // The redirect leads to another server by its full address, so the Location can't simply be
    // added to the site's own base.
    HttpServer site(test_support::routes({{redirect_target, test_support::redirect(files.url("/b/ffmpeg.zip"))}}));
    int reports = 0;
    auto got = ensure_ffmpeg(tmp.path, from(site), [&](float) { ++reports; }, [] { return false; });
    ASSERT_TRUE(got) << got.error().text;
    // Progress is a share of the total. Without a stated length there is no total, so the callback
    // isn't called at all.
    EXPECT_EQ(reports, 0);
}

// The real site is never asked in tests; what matters is that no request to it can hang for good.
TEST(Download, TheSiteIsSecureAndNoRequestWaitsForever) {
    Download d = download();
    EXPECT_TRUE(download_address(d).starts_with("https://")) << download_address(d);
    EXPECT_TRUE(download_address(d).ends_with("/redirect/latest/" + d.os + "/" + d.arch + "/release/ffmpeg.zip"));
    // The connect limit covers the time before anything flows. The low-speed limit takes over from
    // there and needs both an amount and a time to work.
    EXPECT_GT(d.http.connect_timeout.count(), 0);
    EXPECT_GT(d.http.low_speed_bytes, 0);
    EXPECT_GT(d.http.low_speed_time.count(), 0);
}

TEST(Download, PublishedChecksums) {
    std::string hex(64, 'a');
    // Upper case is accepted but comes back in lower case, so two spellings of one hash compare
    // equal.
    std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    std::string lower = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
    struct Case { std::string text; std::optional<std::string> want; } cases[] = {
        {hex + "  ffmpeg.zip\n", hex},
        {upper + "\n", lower},
        {"SHA256 (ffmpeg.zip) = " + hex, hex},                           // after other words
        {hex.substr(1) + " " + hex + "0", std::nullopt},                 // 63 and 65 digits
        {std::string(63, 'a') + "g", std::nullopt},
        {"\u00a0" + hex + "\u2003x", hex},                               // Unicode blanks separate words
        {"", std::nullopt},
    };
    // A word counts only when it is exactly 64 hex digits: 63 and 65 digits fail, and so do 64
    // characters of which the last is g.
    for (auto& c : cases) EXPECT_EQ(published_checksum(c.text), c.want) << c.text;
}

// Every failure, word for word, and nothing left in the folder afterwards.
TEST(Download, FailureTexts) {
    std::string archive = good_archive();
    struct Case {
        const char* what;
        // Breaks the answers of a good site before the server starts.
        std::function<void(std::map<std::string, Answer>&)> change;
        // Called once the server and the folder exist, because their address and path are part of
        // several texts.
        std::function<std::string(const std::string& base, const fs::path& folder)> want;
    } cases[] = {
        {"site answers an error", [](auto& m) { m[redirect_target] = {.status = 404}; },
         [](auto& b, auto&) { return "Could not reach " + b + redirect_target + ": The requested URL returned error: 404"; }},
        {"no location", [](auto& m) { m[redirect_target] = {.body = "here"}; },
         [](auto& b, auto&) { return b + redirect_target + " didn't redirect to a download"; }},
        {"location not ASCII", [](auto& m) { m[redirect_target] = test_support::redirect("/b/\xC3\xA9.zip"); },
         [](auto& b, auto&) { return b + redirect_target + " didn't redirect to a download"; }},
        {"no checksum file", [](auto& m) { m.erase("/builds/ffmpeg-7.1.zip.sha256"); },
         [](auto& b, auto&) { return "Could not download " + b + "/builds/ffmpeg-7.1.zip.sha256: The requested URL returned error: 404"; }},
        {"checksum file without one", [](auto& m) { m["/builds/ffmpeg-7.1.zip.sha256"] = {.body = "coming soon"}; },
         [](auto&, auto&) { return std::string("No checksum published for ffmpeg"); }},
        {"checksum file not text", [](auto& m) { m["/builds/ffmpeg-7.1.zip.sha256"] = {.body = "\xff\xfe"}; },
         [](auto& b, auto&) { return "Could not download " + b + "/builds/ffmpeg-7.1.zip.sha256: the checksum file is not text"; }},
        {"archive missing", [](auto& m) { m.erase("/builds/ffmpeg-7.1.zip"); },
         [](auto& b, auto&) { return "Could not download " + b + "/builds/ffmpeg-7.1.zip: The requested URL returned error: 404"; }},
        {"archive changed", [&](auto& m) { m["/builds/ffmpeg-7.1.zip"] = {.body = archive + "x"}; },
         [](auto&, auto&) { return std::string("ffmpeg-7.1.zip didn't match its published checksum; try again"); }},
        {"archive of another name changed",
         [&](auto& m) {
             // The map is replaced first, then one byte is cut from the archive alone, so the
             // published hash still belongs to the full archive. The other name shows that the
             // message takes it from the redirect.
             m = site_serving(archive, "ffmpeg-7.0.zip");
             m["/builds/ffmpeg-7.0.zip"].body = archive.substr(1);
         },
         [](auto&, auto&) { return std::string("ffmpeg-7.0.zip didn't match its published checksum; try again"); }},
        {"no program inside",
         [](auto& m) {
             // The checksum is made for this archive too, so that check passes and only the
             // unpacking fails.
             std::string other = testing::zip_of({{"bin/ffprobe", testing::fake_ffmpeg}});
             m = site_serving(other);
         },
         [](auto&, auto& folder) {
             // The part file carries the number of the downloading process, which is this one, so
             // getpid gives the expected name.
             return "Could not unpack " + (folder / ("ffmpeg-7.1.zip." + std::to_string(::getpid()) + ".part")).string() +
                    ": no ffmpeg inside";
         }},
        {"program that doesn't run",
         [](auto& m) { m = site_serving(testing::zip_of({{"ffmpeg", "#!/bin/sh\nexit 1\n"}})); },
         [](auto&, auto& folder) {
             // The program gets as far as being unpacked and fails only when it is tried, so the
             // unpacked file has to be removed as well.
             return "Could not install " + (folder / "ffmpeg").string() +
                    ": it does not run on this computer (it exited with code 1)";
         }},
    };
    for (auto& c : cases) {
        // Answers, server and folder are new for each case, so neither a broken answer nor a
        // leftover file reaches the next one.
        auto answers = site_serving(archive);
        c.change(answers);
        HttpServer server(test_support::routes(answers));
        TempFolder folder;
        auto got = ensure_ffmpeg(folder.path, from(server), [](float) {}, [] { return false; });
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error().text, c.want(server.base(), folder.path)) << c.what;
        EXPECT_TRUE(contents(folder.path).empty()) << c.what;
    }
}

TEST(Download, TransportFailuresNameTheAddress) {
    TempFolder tmp;
    // With no server at this port there is no status to report. Only the start of the text is
    // compared, as the cause after the address comes from the connection.
    Download nowhere{"http://127.0.0.1:" + std::to_string(test_support::closed_port()), "linux", "amd64", http::config()};
    auto got = ensure_ffmpeg(tmp.path, nowhere, [](float) {}, [] { return false; });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text.starts_with("Could not reach " + download_address(nowhere) + ": ")) << got.error().text;

    // A plain file stands where a parent folder is needed. The site is unreachable too, so getting
    // the folder's error shows that the folder is made before the first request.
    fs::path blocked = tmp / "file";
    test_support::write_text(blocked, "x");
    auto no_folder = ensure_ffmpeg(blocked / "tools", nowhere, [](float) {}, [] { return false; });
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().text, "Could not create " + (blocked / "tools").string() + ": Not a directory");
}

TEST(Download, CancelDuringTheArchiveRemovesThePartFile) {
    HttpServer server(test_support::routes(site_serving(good_archive())));
    TempFolder folder;
    bool reported = false;
    // The first progress report switches the cancel on, so it falls after bytes of the archive
    // have arrived.
    auto got = ensure_ffmpeg(folder.path, from(server), [&](float) { reported = true; }, [&] { return reported; });
    ASSERT_FALSE(got);
    // A cancel gives the bare word, without the address that a failed transfer would name.
    EXPECT_EQ(got.error().text, "cancelled");
    EXPECT_TRUE(contents(folder.path).empty());
}

// A server that stops sending must not hold the person's cancel hostage.
TEST(Download, CancelWhileTheServerIsSilent) {
    auto answers = site_serving(good_archive());
    // Only the archive is slow. The redirect and the checksum are answered at once, so the cancel
    // after 300 ms finds the download waiting for the archive.
    answers["/builds/ffmpeg-7.1.zip"].delay = 30s;
    HttpServer server(test_support::routes(answers));
    TempFolder folder;
    std::atomic<bool> cancel{false};
    std::chrono::steady_clock::time_point cancelled_at;
    std::thread person([&] {
        std::this_thread::sleep_for(300ms);
        // Written before the flag is set and read after the join, so only the flag has to be
        // atomic.
        cancelled_at = std::chrono::steady_clock::now();
        cancel = true;
    });
    auto got = ensure_ffmpeg(folder.path, from(server), [](float) {}, [&] { return cancel.load(); });
    auto ended = std::chrono::steady_clock::now();
    person.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, "cancelled");
    EXPECT_LT(ended - cancelled_at, 1s);
    EXPECT_EQ(requests_for(server, "/builds/ffmpeg-7.1.zip"), 1u);  // stalled in the archive, not before it
    EXPECT_TRUE(contents(folder.path).empty());
}

// Without the person cancelling, a silent server ends the download after the low-speed window.
TEST(Download, SilentServerFailsWithTheDownloadText) {
    auto answers = site_serving(good_archive());
    answers["/builds/ffmpeg-7.1.zip"].delay = 30s;
    HttpServer server(test_support::routes(answers));
    TempFolder folder;
    Download site = from(server);
    // Less than 1 byte a second over 1 second ends the transfer, long before the server's 30
    // seconds are over. Without these two lines the call would sit out the delay and then succeed.
    site.http.low_speed_bytes = 1;
    site.http.low_speed_time = 1s;
    auto got = ensure_ffmpeg(folder.path, site, [](float) {}, [] { return false; });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text.starts_with("Could not download " + server.base() + "/builds/ffmpeg-7.1.zip: "))
        << got.error().text;
    EXPECT_TRUE(contents(folder.path).empty());
}

TEST(Download, TwoAtOnceInstallOneWorkingProgram) {
    auto answers = site_serving(good_archive());
    answers["/builds/ffmpeg-7.1.zip"].delay = 200ms;  // the second caller arrives while the first downloads
    HttpServer server(test_support::routes(answers));
    TempFolder folder;
    // Each thread writes its own element and both are read after the joins, so no lock is needed
    // here.
    base::Result<fs::path> results[2];
    std::thread callers[2];
    for (int i = 0; i < 2; ++i)
        callers[i] = std::thread([&, i] {
            results[i] = ensure_ffmpeg(folder.path, from(server), [](float) {}, [] { return false; });
        });
    for (auto& t : callers) t.join();
    for (auto& r : results) {
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(*r, folder / "ffmpeg");
    }
    // Two successes from one archive request: the second caller took the program that the first
    // had installed.
    EXPECT_EQ(requests_for(server, "/builds/ffmpeg-7.1.zip"), 1u);
    EXPECT_EQ(contents(folder.path), std::set<std::string>{"ffmpeg"});
    auto ran = base::process::run({.argv = {(folder / "ffmpeg").string(), "-version"}});
    EXPECT_TRUE(ran && ran->ok());
}

// Run again as a second process: this test program downloads into the folder named by the
// variable from the site named by the other one, and exits 0 when it got a working ffmpeg.
constexpr const char* child_folder = "QUILLORA_TEST_DOWNLOAD_FOLDER";
constexpr const char* child_site = "QUILLORA_TEST_DOWNLOAD_SITE";
// Runs while the program's globals are set up, before main, so a child downloads and leaves before
// a test starts. Without both variables it returns false and the tests run as usual. It may use
// the globals defined above it in this file, but not those below, which aren't set up yet.
const bool downloading_child = [] {
    const char* folder = std::getenv(child_folder);
    const char* site = std::getenv(child_site);
    if (!folder || !site) return false;
    auto got = ensure_ffmpeg(folder, {site, "linux", "amd64", http::config()}, [](float) {}, [] { return false; });
    if (!got) std::fprintf(stderr, "%s\n", got.error().text.c_str());
    bool works = false;
    if (got) {
        auto ran = base::process::run({.argv = {got->string(), "-version"}});
        works = ran && ran->ok();
    }
    // Ends the child on the spot, without exit handlers or destructors, so it can't go on into the
    // tests. The message above is already out, since stderr isn't buffered.
    std::_Exit(works ? 0 : 1);
}();

TEST(Download, TwoProcessesAtOnceInstallOneWorkingProgram) {
    auto answers = site_serving(good_archive());
    answers["/builds/ffmpeg-7.1.zip"].delay = 300ms;
    HttpServer server(test_support::routes(answers));
    TempFolder folder;
    // The link leads to the running test program wherever it was built, so the children have the
    // same code.
    base::process::Command c{.argv = {fs::read_symlink("/proc/self/exe").string()}};
    // Both variables are needed: a child without one of them would run the whole test program,
    // this test included, and start children of its own.
    c.env = {{child_folder, folder.path.string()}, {child_site, server.base()}};
    c.timeout = 60s;
    // Both are started before either is waited for. The archive's 300 ms delay keeps the first at
    // work while the second arrives.
    auto first = base::process::spawn(c);
    auto second = base::process::spawn(c);
    ASSERT_TRUE(first && second);
    for (auto* child : {&*first, &*second}) {
        auto done = base::process::wait(*child);
        ASSERT_TRUE(done);
        EXPECT_TRUE(done->ok()) << base::process::describe(*done) << ": " << done->error;
    }
    // A lock in memory couldn't give this result: with two processes, one request means that they
    // waited for each other through the folder.
    EXPECT_EQ(requests_for(server, "/builds/ffmpeg-7.1.zip"), 1u);
    EXPECT_EQ(contents(folder.path), std::set<std::string>{"ffmpeg"});
    EXPECT_EQ(test_support::read_text(folder / "ffmpeg"), testing::fake_ffmpeg);
}

// A download killed while it wrote its archive or unpacked the program leaves both behind,
// named for its process; nobody would finish or remove them.
TEST(Download, LeftoversOfAKilledDownloadGoWithTheNextInstall) {
    HttpServer server(test_support::routes(site_serving(good_archive())));
    TempFolder folder;
    // A program that ends at once supplies a process number that was real. The wait below is
    // needed because an ended child keeps its number in use until it has been waited for.
    auto gone = base::process::spawn({.argv = {"/bin/true"}});
    ASSERT_TRUE(gone);
    const pid_t dead = gone->pid;
    (void)base::process::wait(*gone);
    const std::string pid = std::to_string(dead);
    // Both names follow the pattern of a running download, with the dead process's number. Their
    // content is no archive and no program, so the install can succeed only by fetching its own.
    test_support::write_text(folder / ("ffmpeg-7.1.zip." + pid + ".part"), testing::noise(100000));
    test_support::write_text(folder / ("ffmpeg." + pid + ".unzipped"), testing::noise(100000));
    auto got = ensure_ffmpeg(folder.path, from(server), [](float) {}, [] { return false; });
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(contents(folder.path), std::set<std::string>{"ffmpeg"});
}

// Only a program that can run counts as installed; anything else is downloaded over.
TEST(Download, ReplacesAFileThatCannotRun) {
    HttpServer server(test_support::routes(site_serving(good_archive())));
    TempFolder folder;
    test_support::write_text(folder / "ffmpeg", "not a program");
    auto got = ensure_ffmpeg(folder.path, from(server), [](float) {}, [] { return false; });
    ASSERT_TRUE(got) << got.error().text;
    // The path would be the same for the old file, so only the content shows that it was replaced.
    EXPECT_EQ(test_support::read_text(*got), testing::fake_ffmpeg);
}

}  // namespace
}  // namespace quillora_export::tools
