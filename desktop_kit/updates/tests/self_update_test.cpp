/*
 * Tests the self-update on small shell scripts that pose as the app inside temporary folders.
 * Fixture makes the old executable, the archive of the new one and the Setup that points install
 * at them; archives come from a local TLS server, which curl accepts through CURL_CA_BUNDLE. The
 * new program touches a marker file, which is how a test learns that it was started. The swap
 * script runs detached, so its effects are polled with eventually, and the complete install runs
 * in a forked child because the script waits for the installing process to end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "base/process.h"
#include "base/sha256.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/tests/fake_transport.h"
#include "desktop_kit/updates/self_update.h"

using namespace std::chrono_literals;
using namespace desktop_kit;
using self_update::Setup;
using self_update::Stage;
using test_support::Answer;
using test_support::HttpServer;
using test_support::ScopedEnv;
using test_support::TempFolder;
using update_check::UpdateInfo;
namespace fs = std::filesystem;

namespace {

void make_executable(const fs::path& file, const std::string& text) {
    test_support::write_text(file, text);
    fs::permissions(file, fs::perms(0755));
}

mode_t mode_of(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    // Drops the file type and keeps the permission bits. If stat fails, st is still zero and the
    // result is 0.
    return st.st_mode & 07777;
}

// A folder holding a running "quillora" (a copy standing in for this build's executable), the
// archive of a new one that leaves a marker when started, and a TLS server offering it.
struct Fixture {
    // Declared first because the paths below are initialised from it, and destroyed last for the
    // same reason.
    TempFolder t;
    fs::path bin = t / "apps";
    fs::path executable = bin / "quillora";
    fs::path marker = t / "started";
    fs::path temporary = t / "tmp";
    fs::path record = t / "config" / "orvandel" / "updates" / "quillora.txt";
    std::string new_program = "#!/bin/sh\ntouch \"" + (t / "started").string() + "\"\n";
    std::string archive;
    FakeTransport unused;
    app::App app = unused.app();

    Fixture() {
        fs::create_directories(bin);
        fs::create_directories(temporary);
        // The old program leaves no marker, so a marker can only come from a new one.
        make_executable(executable, "#!/bin/sh\necho old\n");
        archive = pack({{"quillora", new_program}});
    }

    // A gzip tar archive of executables; a name ending in "@" becomes a link.
    std::string pack(const std::vector<std::pair<std::string, std::string>>& entries) {
        // A folder for each call keeps one archive's entries out of the next.
        fs::path src = t / ("src" + std::to_string(packed++));
        fs::create_directories(src);
        // The archive is written into the folder being packed, but tar gets the entries by name,
        // so it doesn't pack itself.
        std::vector<std::string> argv = {"tar", "-c", "-z", "-f", (src / "a.tar.gz").string(), "-C", src.string()};
        for (auto& [name, text] : entries) {
            if (name.ends_with("@")) {
                // For a link, the second string of the entry is its target, not its content.
                fs::create_symlink(text, src / name.substr(0, name.size() - 1));
                argv.push_back(name.substr(0, name.size() - 1));
            } else {
                make_executable(src / name, text);
                // Takes the execute bits away again, so find_app passes over this entry.
                if (name == "README") fs::permissions(src / name, fs::perms(0644));
                argv.push_back(name);
            }
        }
        EXPECT_TRUE(base::process::run({.argv = argv}).value().ok());
        return test_support::read_text(src / "a.tar.gz");
    }

    Setup setup(int wait_count = 300) {
        // Holds a pointer to this fixture's app, so the Setup mustn't outlive the fixture.
        return {.executable = executable, .temporary = temporary, .record = record, .wait_count = wait_count, .app = &app};
    }

    UpdateInfo offer(const HttpServer& server, std::string digest, std::string version = "0.1.65") {
        // The query puts the .tar.gz ending in the middle of the address: the name is accepted
        // only because file_name cuts the query off.
        return {version, "", server.url("/q-0.1.65.tar.gz") + "?src=updater", std::move(digest)};
    }

    // Its initialiser runs before the constructor's body, which already calls pack.
    int packed = 0;
};

std::string kinds(const std::vector<Stage>& stages) {
    std::string out;
    for (auto& s : stages) {
        char c = s.kind == Stage::Kind::Downloading ? 'D' : s.kind == Stage::Kind::Checking ? 'C' : 'I';
        if (out.empty() || out.back() != c) out += c;
    }
    return out;
}

}  // namespace

TEST(SelfUpdate, FileNamesOfAddresses) {
    // The "update" results come from an empty last piece, a leading dot, a colon and a backslash.
    // Upper case is kept, since only update_name ignores it.
    struct Case { const char* url; const char* name; } cases[] = {
        {"https://h/q-0.1.65.tar.gz?src=updater", "q-0.1.65.tar.gz"},
        {"https://h/a/b.TAR.GZ#x", "b.TAR.GZ"},
        {"https://h/dir/", "update"},
        {"https://h/.hidden.tar.gz", "update"},
        {"https://h/c:d.tar.gz", "update"},
        {"https://h/a\\b.tar.gz", "update"},
        {"plain", "plain"},
    };
    for (auto& c : cases) EXPECT_EQ(self_update::file_name(c.url), c.name) << c.url;
}

TEST(SelfUpdate, InstallableOnlyWithDigestHttpsAnArchiveAndAnExecutableOfOurs) {
    Fixture f;
    struct Case { std::string url, digest; bool installable; } cases[] = {
        {"https://h/q-0.1.65.TAR.GZ?src=updater", "ab", true},
        {"HTTPS://h/q-0.1.65.tar.gz?src=updater", "ab", true},
        {"https://h/q-0.1.65.tar.gz?src=updater", "", false},
        {"http://h/q-0.1.65.tar.gz?src=updater", "ab", false},
        {"https://h/q-0.1.65.zip?src=updater", "ab", false},
        {"https://h/q-0.1.65.deb?src=updater", "ab", false},
        {"https://h/.tar.gz?src=updater", "ab", false},
        {"https://h/", "ab", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(self_update::installable({"0.1.65", "", c.url, c.digest}, f.setup()), c.installable) << c.url;
    // The owner test made its probe in this folder several times, and none may stay behind.
    EXPECT_FALSE(fs::exists(f.bin / (".update-probe-" + std::to_string(::getpid()))));
    {
        ScopedEnv appimage("APPIMAGE", "/tmp/q.AppImage");
        EXPECT_FALSE(self_update::installable({"0.1.65", "", "https://h/q.tar.gz", "ab"}, f.setup()));
    }
    // Only root can give a file away. Root can also write the probe in any folder, so what refuses
    // here is the owner comparison: 0 against 65534.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(f.executable.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(self_update::installable({"0.1.65", "", "https://h/q.tar.gz", "ab"}, f.setup()));
    }
}

TEST(SelfUpdate, LastFailureIsReadOnce) {
    TempFolder t;
    FakeTransport transport;
    app::App running = transport.app();
    // The running version is 0.1.64, so only 0.1.65 counts as an update that didn't arrive. An
    // equal or older version means there is nothing to report, even with a reason on the second
    // line.
    struct Case { std::string text; std::optional<std::string> failure; } cases[] = {
        {"0.1.65\n", "the update didn't finish after the app quit"},
        {"0.1.65\nthe new version couldn't take the old one's place\n", "the new version couldn't take the old one's place"},
        {"\n  0.1.65  \n\n  why  \n", "why"},
        {"0.1.64\n", std::nullopt},
        {"0.1.63\nbad\n", std::nullopt},
        {"x\n", std::nullopt},
        {"", std::nullopt},
    };
    for (auto& c : cases) {
        test_support::write_text(t / "r.txt", c.text);
        EXPECT_EQ(self_update::last_failure(t / "r.txt", &running), c.failure) << c.text;
        EXPECT_FALSE(fs::exists(t / "r.txt"));
    }
    // The loop's last call removed the file, so this one finds no record.
    EXPECT_EQ(self_update::last_failure(t / "r.txt", &running), std::nullopt);
    test_support::write_text(t / "r.txt", "0.1.65\n");
    // Without an app there is no version to compare with, yet the record is still used up.
    EXPECT_EQ(self_update::last_failure(t / "r.txt", nullptr), std::nullopt);
    EXPECT_FALSE(fs::exists(t / "r.txt"));
}

TEST(SelfUpdate, TheDigestIsStreamed) {
    TempFolder t;
    // 3 MiB plus 4 bytes, so reading in blocks of a larger power of two ends with a short one. The
    // expected value is computed from the whole string in memory.
    std::string bytes(3 << 20, 'x');
    bytes += "tail";
    test_support::write_text(t / "f", bytes);
    EXPECT_EQ(self_update::sha256(t / "f"), base::sha256::hex(bytes));
    EXPECT_FALSE(self_update::sha256(t / "missing"));
}

// The install runs in a child process that then ends, as the application does; the script
// waits for that process to be gone, swaps and starts the new executable.
TEST(SelfUpdate, InstallSwapsTheExecutableAfterTheProcessEnds) {
    Fixture f;
    HttpServer server([&](const test_support::Received&) { return Answer{.body = f.archive}; }, true);
    test_support::write_text(f.t / "ca.pem", server.certificate_pem);
    ScopedEnv ca("CURL_CA_BUNDLE", (f.t / "ca.pem").string());
    // Blanks here and upper case on the next line: install must trim the digest and ignore its
    // case.
    UpdateInfo info = f.offer(server, "  " + base::sha256::hex(f.archive) + " ");
    for (auto& c : info.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fs::path stages_file = f.t / "stages";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Collected in the child's memory, which the parent can't see, so the result travels
        // through a file.
        std::vector<Stage> stages;
        auto done = self_update::install(info, [&](Stage s) { stages.push_back(s); }, f.setup());
        test_support::write_text(stages_file, done ? kinds(stages) : done.error().text);
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    // The reaping is part of the test: until then the child is a zombie, and the script's kill -0
    // would still find its pid.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0) << test_support::read_text(stages_file);
    EXPECT_EQ(test_support::read_text(stages_file), "DCI");
    // The version alone, with no reason after it. The record outlives a successful swap;
    // last_failure discards it at the next start because the version is no longer newer.
    EXPECT_EQ(test_support::read_text(f.record), "0.1.65\n");
    auto seen = server.received();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/q-0.1.65.tar.gz?src=updater");
    EXPECT_EQ(seen[0].header("User-Agent"), "quillora/0.1.64 (update)");

    // The limit is as long as the script's own wait of 300 times 0.2 s.
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(f.marker); }, 60s));
    // No polling needed: the script renames the new file into place before it starts it.
    EXPECT_EQ(test_support::read_text(f.executable), f.new_program);
    // The copy is created with 0600 and gets the archived file's mode afterwards.
    EXPECT_EQ(mode_of(f.executable), 0755u);
    EXPECT_TRUE(test_support::eventually([&] { return fs::is_empty(f.temporary); }, 10s));
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(f.bin)) left.push_back(e.path().filename().string());
    // Neither the staged ".quillora.update" nor the script's aside copy may remain.
    EXPECT_EQ(left, std::vector<std::string>{"quillora"});
}

// Only an archive whose one executable has the running executable's name is installed: another
// would leave the folder without the app, replace a sibling file or start a helper as the app.
TEST(SelfUpdate, OnlyAnArchiveOfTheAppAloneIsInstalled) {
    Fixture f;
    test_support::write_text(f.bin / "data.json", "{}");
    const std::string script = "#!/bin/sh\ntouch \"" + f.marker.string() + "\"\n";
    // In each case find_app returns none: several executables, a single one under another name, or
    // no executable at all.
    struct Case { const char* what; std::vector<std::pair<std::string, std::string>> entries; } cases[] = {
        {"the app and a helper script", {{"quillora", script}, {"run.sh", script}}},
        {"the app renamed", {{"quillora-0.1.65", script}}},
        {"a sibling's name", {{"data.json", script}}},
        {"two executables", {{"quillora", script}, {"quillora-helper", script}}},
        {"no executable", {{"README", "read me"}}},
    };
    std::map<std::string, std::string> archives;
    // The size is read before the new key goes in, so the paths run from /0/ to /4/; the loop
    // below counts the same way with i.
    for (auto& c : cases) archives["/" + std::to_string(archives.size()) + "/q-0.1.65.tar.gz?src=updater"] = f.pack(c.entries);
    HttpServer server([&](const test_support::Received& r) {
        auto it = archives.find(r.target);
        return Answer{.body = it == archives.end() ? "" : it->second};
    }, true);
    test_support::write_text(f.t / "ca.pem", server.certificate_pem);
    ScopedEnv ca("CURL_CA_BUNDLE", (f.t / "ca.pem").string());
    const std::string before = test_support::read_text(f.executable);

    size_t i = 0;
    for (auto& c : cases) {
        const std::string path = "/" + std::to_string(i++) + "/q-0.1.65.tar.gz?src=updater";
        // The digest is right for each archive, so the refusal must come from the archive's
        // content.
        UpdateInfo info = f.offer(server, base::sha256::hex(archives[path]));
        info.url = server.url(path);
        auto done = self_update::install(info, [](Stage) {}, f.setup());
        EXPECT_EQ(done ? std::string("installed") : done.error().text, "the archive holds no app") << c.what;
        EXPECT_EQ(test_support::read_text(f.executable), before) << c.what;
        EXPECT_EQ(mode_of(f.executable), 0755u) << c.what;
        EXPECT_EQ(test_support::read_text(f.bin / "data.json"), "{}") << c.what;
        std::set<std::string> left;
        for (auto& e : fs::directory_iterator(f.bin)) left.insert(e.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"data.json", "quillora"})) << c.what;
        // The record is written only after staging has worked, so a refused archive leaves none
        // and the next start reports nothing.
        EXPECT_FALSE(fs::exists(f.record)) << c.what;
        EXPECT_TRUE(fs::is_empty(f.temporary)) << c.what;
    }
    // Every script here would have left the marker, so nothing from these archives was started.
    EXPECT_FALSE(fs::exists(f.marker));
}

TEST(SelfUpdate, FailuresSayWhyAndLeaveTheExecutableAlone) {
    Fixture f;
    // A link and a file without execute permission: find_app uses lstat and wants a regular
    // executable, so neither counts.
    std::string noapp = f.pack({{"Applications@", "/usr/share"}, {"README", "read me"}});
    HttpServer server(test_support::routes({{"/q-0.1.65.tar.gz?src=updater", {.body = f.archive}},
                                            {"/noapp/q-0.1.65.tar.gz?src=updater", {.body = noapp}}}),
                      true);
    test_support::write_text(f.t / "ca.pem", server.certificate_pem);
    ScopedEnv ca("CURL_CA_BUNDLE", (f.t / "ca.pem").string());
    std::string before = test_support::read_text(f.executable);
    auto install = [&](UpdateInfo info) {
        auto done = self_update::install(info, [](Stage) {}, f.setup());
        return done ? std::string("installed") : done.error().text;
    };

    // The digest doesn't matter, because the 404 ends the install before anything is compared.
    UpdateInfo missing = f.offer(server, "ab");
    missing.url = server.url("/gone/q-0.1.65.tar.gz?src=updater");
    EXPECT_EQ(install(missing), "the download failed ((22) The requested URL returned error: 404)");
    // The right length but not this archive's digest, so the download works and the comparison
    // fails.
    EXPECT_EQ(install(f.offer(server, std::string(64, '0'))), "the download doesn't match the published digest");
    UpdateInfo empty = f.offer(server, base::sha256::hex(noapp));
    empty.url = server.url("/noapp/q-0.1.65.tar.gz?src=updater");
    EXPECT_EQ(install(empty), "the archive holds no app");
    UpdateInfo elsewhere = f.offer(server, "ab");
    elsewhere.url = "https://h/q.tar.gz";
    self_update::Setup other = f.setup();
    // The path doesn't exist, so target gives none and install stops before contacting the host.
    other.executable = f.t / "nowhere";
    EXPECT_EQ(self_update::install(elsewhere, [](Stage) {}, other).error().text, "this copy can't update itself");

    EXPECT_EQ(test_support::read_text(f.executable), before);
    EXPECT_TRUE(fs::is_empty(f.temporary));
    EXPECT_FALSE(fs::exists(f.record));
    EXPECT_FALSE(fs::exists(f.bin / ".quillora.update"));

    // A version that climbs out of the temporary folder stays inside it.
    fs::create_directories(f.t / "victim");
    test_support::write_text(f.t / "victim" / "keep", "k");
    // Used as it stands, this version would lead from tmp/quillora-update-9.9.9-x up two levels to
    // the victim folder, which clearing the work folder would then empty.
    EXPECT_EQ(install(f.offer(server, std::string(64, '0'), "9.9.9-x/../../victim")),
              "the download doesn't match the published digest");
    EXPECT_EQ(test_support::read_text(f.t / "victim" / "keep"), "k");
    EXPECT_EQ(self_update::work_name("quillora", "9.9.9-x/../../victim"), "quillora-update-9.9.9-x_.._.._victim");

    // A work folder someone else made first, or a link in its place, is refused.
    fs::path work = f.temporary / "quillora-update-0.1.65";
    // The link has the exact name of the work folder for 0.1.65. It must be refused before the
    // clearing step, and the folder it points to must keep its file.
    fs::create_symlink(f.t / "victim", work);
    EXPECT_TRUE(install(f.offer(server, "ab")).starts_with("couldn't make " + work.string() + ": ")) << install(f.offer(server, "ab"));
    EXPECT_EQ(test_support::read_text(f.t / "victim" / "keep"), "k");
    if (::geteuid() == 0) {
        fs::remove(work);
        fs::create_directory(work);
        ASSERT_EQ(::chown(work.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(install(f.offer(server, "ab")).starts_with("couldn't make " + work.string() + ": "));
        // A refused folder is left where it is, not deleted.
        EXPECT_TRUE(fs::exists(work));
    }
}

TEST(SelfUpdate, TheScriptTakesAnyPathAndPutsTheOldOneBack) {
    TempFolder t;
    // Quotes, a newline and a command substitution in one name. If the script ever evaluated a
    // path as code, touch would leave a file M, which the end of the test looks for.
    fs::path folder = t / "odd 'dir' \"q\" $(touch M)\nline";
    fs::create_directories(folder);
    fs::path dest = folder / "quillora";
    fs::path marker = t / "started";
    make_executable(dest, "#!/bin/sh\necho old\n");
    fs::path staged = folder / ".quillora.update";
    make_executable(staged, "#!/bin/sh\ntouch \"" + marker.string() + "\"\n");
    fs::path work = t / "work $(touch M)";
    fs::create_directories(work);
    fs::path record = folder / "record $(touch M).txt";
    test_support::write_text(record, "0.1.65\n");

    // A pid that no longer exists: the script goes on at once.
    pid_t gone = ::fork();
    // The child ends at once and is reaped below, so its pid no longer answers kill -0.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // dest is given as old too, as stage_new does, so the script has no separate old file to
    // remove.
    ASSERT_TRUE(self_update::start_swap({staged, dest, dest}, work, record, gone, 300));
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(marker); }, 30s));
    EXPECT_EQ(test_support::read_text(dest), "#!/bin/sh\ntouch \"" + marker.string() + "\"\n");
    EXPECT_TRUE(test_support::eventually([&] { return !fs::exists(work); }, 10s));
    // A swap that works appends nothing to the record.
    EXPECT_EQ(test_support::read_text(record), "0.1.65\n");

    // Nothing staged: the move fails, the old executable stays and the record says why.
    fs::remove(marker);
    // The first run moved the staged file away, so the next mv has no source. This old program
    // also touches the marker, and its "#old" line tells it apart from the new one.
    make_executable(dest, "#!/bin/sh\ntouch \"" + marker.string() + "\"\n#old\n");
    fs::create_directories(work);
    ASSERT_TRUE(self_update::start_swap({staged, dest, dest}, work, record, gone, 300));
    // The old version is started again after a failed swap, so the user isn't left without the
    // app.
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(marker); }, 30s));
    EXPECT_EQ(test_support::read_text(dest), "#!/bin/sh\ntouch \"" + marker.string() + "\"\n#old\n");
    EXPECT_TRUE(test_support::eventually(
        [&] { return test_support::read_text(record) == "0.1.65\nthe new version couldn't take the old one's place\n"; }, 10s));
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // The failing branch must delete its aside copy as well.
    EXPECT_EQ(left, (std::vector<std::string>{"quillora", "record $(touch M).txt"}));
    // M could have been made in the current folder, the odd folder or the temporary one, so all
    // three are checked.
    EXPECT_FALSE(fs::exists("M"));
    EXPECT_FALSE(fs::exists(folder / "M"));
    EXPECT_FALSE(fs::exists(t / "M"));
}
