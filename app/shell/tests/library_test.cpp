// Publishing takes as items of the shared library, over temporary takes and library folders.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/library.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/store.h"

namespace {
namespace fs = std::filesystem;
namespace kit = desktop_kit::library;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::write_text;

// One of these at the top of a test points both libraries at temporary folders until the test
// ends. Members are built in the order declared, so the folders must stay above the variables that
// take their paths.
struct Libraries {
    TempFolder takes;
    TempFolder shared;
    ScopedEnv takes_env{"QUILLORA_LIBRARY", takes.path.string()};
    ScopedEnv shared_env{"ORVANDEL_LIBRARY", shared.path.string()};
    // Item dates are calendar days, so a fixed zone keeps the expected day the same on a machine
    // set to another one.
    ScopedEnv tz{"TZ", "UTC"};
};

// Sets the file's modification time to noon of the given UTC day.
void set_time(const fs::path& file, int year, int month, int day) {
    std::tm tm{};
    // The calendar fields count years from 1900 and months from zero: 2026, 3, 5 is stored as 126,
    // 2, 5.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    // timegm reads the fields as UTC whatever TZ says, where mktime would apply the local zone.
    const time_t at = timegm(&tm);
    // The first entry is the access time and the second the modification time; both get the same
    // moment.
    const timespec times[2] = {{at, 0}, {at, 0}};
    // A failed assertion here returns from this helper only; the test that called it is marked
    // failed but runs on.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// The names in inside are written into the take's own folder, those in beside into the library
// next to it, where exports and captions lie. Two empty lists give a bare folder, as when a
// recording has just started.
fs::path make_take(const fs::path& library, const std::string& name, std::vector<std::string> inside,
                   std::vector<std::string> beside) {
    const fs::path dir = library / name;
    fs::create_directories(dir);
    for (const auto& f : inside) write_text(dir / f, "x");
    for (const auto& f : beside) write_text(library / f, "x");
    return dir;
}

// Keeps the item's own order, so comparing the result checks the order of the files too. The
// folder part is dropped, so a test that cares where a file lies must look at its path itself.
std::vector<std::pair<std::string, kit::Role>> files_of(const kit::Item& item) {
    std::vector<std::pair<std::string, kit::Role>> out;
    for (const auto& f : item.files) out.emplace_back(f.path.filename().string(), f.role);
    return out;
}

TEST(Publishing, AReadyTakeListsItsRecordingExportsAndCaptionsDatedByTheNewestExport) {
    Libraries libs;
    // The C library may go on using a zone it read earlier in the process; this makes it read the
    // TZ just set.
    tzset();
    const fs::path dir = make_take(libs.takes.path, "Take", {"screen.mov", "project.json"},
                                   {"Take.mp4", "Take.srt", "Take.vtt", "Take.chapters.txt", "Take clip 1.gif"});
    // The project, the video and the clip get three different days, and the clip's, 5 March, is
    // the latest. The recording and the captions keep the moment they were written, so a date
    // taken from them would be the day of the test run instead.
    set_time(dir / "project.json", 2026, 3, 1);
    set_time(libs.takes / "Take.mp4", 2026, 3, 2);
    set_time(libs.takes / "Take clip 1.gif", 2026, 3, 5);
    quillora::library::sync_take(dir);

    // An item's id is the app's name, a colon and the take's folder path, so the lookup needs the
    // same spelling of the path that was synced.
    auto item = kit::get("quillora:" + dir.string());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->app, "quillora");
    EXPECT_EQ(item->kind, kit::Kind::Video);
    EXPECT_EQ(item->title, "Take");
    EXPECT_EQ(item->status, kit::Status::Ready);
    EXPECT_EQ(item->date, "2026-03-05");
    EXPECT_EQ(item->open, dir.string());
    // Exports come in path order (a blank sorts before a dot), each followed by its captions.
    using R = kit::Role;
    const std::vector<std::pair<std::string, kit::Role>> want = {
        {"screen.mov", R::Source}, {"Take clip 1.gif", R::Clip},   {"Take.mp4", R::Video},
        {"Take.srt", R::Captions}, {"Take.vtt", R::Captions}, {"Take.chapters.txt", R::Captions}};
    EXPECT_EQ(files_of(*item), want);
    // Index 2 follows the recording at 0 and the clip at 1. The full path shows that an export is
    // listed from the library folder, not from inside the take.
    EXPECT_EQ(item->files[2].path, libs.takes / "Take.mp4");
}

TEST(Publishing, StatusAndRolesOfEachKindOfTake) {
    struct Case {
        const char* name;
        std::vector<std::string> inside, beside;
        kit::Status status;
        std::vector<std::pair<std::string, kit::Role>> files;
    } cases[] = {
        // " clip " needs a blank on both sides.
        {"A", {"screen.mov", "project.json"}, {"A clip.mp4", "A clip 2.mp4"}, kit::Status::Ready,
         {{"screen.mov", kit::Role::Source}, {"A clip 2.mp4", kit::Role::Clip}, {"A clip.mp4", kit::Role::Video}}},
        // No project document yet: still recording, exports listed all the same.
        {"B", {"screen.mov"}, {"B.mp4"}, kit::Status::Recording,
         {{"screen.mov", kit::Role::Source}, {"B.mp4", kit::Role::Video}}},
        {"C", {"screen.mov", "project.json"}, {}, kit::Status::Polishing, {{"screen.mov", kit::Role::Source}}},
    };
    Libraries libs;
    // The cases share one library, so files of earlier takes are still there: B must list only
    // B.mp4 although "A clip.mp4" lies beside it.
    for (const auto& c : cases) {
        const fs::path dir = make_take(libs.takes.path, c.name, c.inside, c.beside);
        quillora::library::sync_take(dir);
        auto item = kit::get("quillora:" + dir.string());
        ASSERT_TRUE(item) << c.name;
        EXPECT_EQ(item->status, c.status) << c.name;
        EXPECT_EQ(files_of(*item), c.files) << c.name;
    }
}

TEST(Publishing, SyncAllKeepsHandSetStatusAndDropsVanishedTakes) {
    Libraries libs;
    const fs::path kept = make_take(libs.takes.path, "Kept", {"screen.mov", "project.json"}, {});
    const fs::path gone = make_take(libs.takes.path, "Gone", {"screen.mov"}, {});
    const fs::path starting = make_take(libs.takes.path, "Starting", {}, {});
    // This has to come before the first sync: the folder is empty, so the item checked at the end
    // comes from this call.
    quillora::library::recording(starting);
    quillora::library::sync_all();
    // Without this check, the item's absence at the end would prove nothing, since it might never
    // have been published.
    ASSERT_TRUE(kit::get("quillora:" + gone.string()));
    // With a project and no export this take would be Polishing by its files, as case C above
    // shows, so Posted can only last if the next sync leaves a status set by hand alone.
    ASSERT_TRUE(kit::set_status("quillora:" + kept.string(), kit::Status::Posted));
    ASSERT_TRUE(kit::set_tags("quillora:" + kept.string(), {"demo"}));

    fs::remove_all(gone);
    quillora::library::sync_all();
    auto item = kit::get("quillora:" + kept.string());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->status, kit::Status::Posted);
    EXPECT_EQ(item->tags, std::vector<std::string>{"demo"});
    EXPECT_FALSE(kit::get("quillora:" + gone.string()));
    // A folder without its recording yet keeps the item published when the recording started.
    auto started = kit::get("quillora:" + starting.string());
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, kit::Status::Recording);
    EXPECT_TRUE(started->files.empty());
}

TEST(Publishing, AnUnlistableTakesLibraryRemovesNothing) {
    Libraries libs;
    const fs::path dir = make_take(libs.takes.path, "Take", {"screen.mov", "project.json"}, {});
    quillora::library::sync_all();
    // A tag can't be worked out from the take's files, so it shows whether the item was kept or
    // removed and published anew.
    ASSERT_TRUE(kit::set_tags("quillora:" + dir.string(), {"keep me"}));
    {
        // The library's folder itself is missing here, which says nothing about its takes. A sync
        // that read this as an empty library would drop each item, as it rightly does for a single
        // vanished take.
        ScopedEnv unmounted("QUILLORA_LIBRARY", (libs.takes / "not mounted").string());
        quillora::library::sync_all();
    }
    auto item = kit::get("quillora:" + dir.string());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->tags, std::vector<std::string>{"keep me"});
}

TEST(Publishing, ARegularFileLosesItsItem) {
    Libraries libs;
    const fs::path file = libs.takes / "not a take";
    write_text(file, "x");
    // The item is stored by hand under the file's path, so there is something for the sync to
    // remove.
    auto stale = kit::Item::create("quillora:" + file.string(), "quillora", kit::Kind::Video, "x", kit::Status::Ready);
    ASSERT_TRUE(kit::upsert(stale));
    quillora::library::sync_take(file);
    EXPECT_FALSE(kit::get("quillora:" + file.string()));
}

TEST(Publishing, ARecordingStartsWithoutFiles) {
    Libraries libs;
    const fs::path dir = make_take(libs.takes.path, "New take", {}, {});
    quillora::library::recording(dir);
    auto item = kit::get("quillora:" + dir.string());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->status, kit::Status::Recording);
    EXPECT_EQ(item->title, "New take");
    EXPECT_EQ(item->open, dir.string());
    EXPECT_TRUE(item->files.empty());
}

TEST(Publishing, TheStampChangesWithANewTakeFolder) {
    Libraries libs;
    const auto before = quillora::library::stamp();
    // Two calls with nothing changed between them must agree; otherwise the difference checked
    // below could come from the call itself and not from the new folder.
    EXPECT_EQ(before, quillora::library::stamp());
    make_take(libs.takes.path, "Another", {}, {});
    EXPECT_NE(before, quillora::library::stamp());
}

}  // namespace
