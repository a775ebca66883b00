/*
 * Drives the export panel on a ui::Page with a fake export and a fake hand-off, and checks the
 * choices, the proposed name, the running job, its endings and the buttons that follow. The export
 * runs on a thread of its own, so FakeExport is shared between that thread and the test: run()
 * blocks until the test answers it, makes it throw or the cancel flag is set. Progress and the
 * answer reach the page only when its clock is advanced, which poll() does. The usual order is
 * export_as(), set_progress(), finish() and poll_until_answered(). The last test runs the real
 * export instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "app/editor/exporting/export_panel.h"
#include "app/editor/tests/take_fixture.h"
#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "export/compact/export_mark.h"
#include "export/job/naming.h"
#include "export/tests/export_fixture.h"
#include "ui/page.h"

using namespace std::chrono_literals;
using namespace quillora::editor::exporting;
using quillora::editor::Doc;
using quillora::editor::Project;
using quillora_export::Captions;
using quillora_export::Format;
using quillora_export::Settings;
using test_support::TempFolder;
namespace fs = std::filesystem;
namespace qe = quillora_export;

namespace {

// An export the test answers: it notes what it was asked, lets the test move its progress, and
// returns what the test gives, or Cancelled once the flag is set.
struct FakeExport {
    // Guards the fields below. Tests also read take, output and settings without it, which works
    // because run() writes them only at the start of a call, before started() returns.
    std::mutex m;
    std::condition_variable cv;
    // Empty means that the test hasn't decided yet, and that keeps run() waiting.
    std::optional<qe::Result<void>> answer;
    bool throws = false;
    bool stopping = false;  // the test is over: every waiting call returns
    int calls = 0;
    fs::path take, output;
    Settings settings;
    // Points to the running call's progress and is null outside a call, so started() can use it as
    // the sign that a call is waiting.
    qe::Progress* progress = nullptr;
    bool returned = false;

    // Called on the export's thread. When several endings are set at once, a throw wins over an
    // answer and an answer wins over the cancel flag.
    qe::Result<void> run(const fs::path& t, const fs::path& o, const Settings& s, qe::Progress& p,
                         const std::atomic<bool>& cancel) {
        std::unique_lock lock(m);
        ++calls;
        // returned goes back to false here, so that a wait for the second call's end isn't met by
        // the first one's.
        take = t, output = o, settings = s, progress = &p, returned = false;
        // Drops what an earlier call was given, which would end this one at once. It follows that
        // finish() must come after started().
        answer.reset();
        // Wakes started(). The loop below looks again every 2 ms because whoever sets the cancel
        // flag knows nothing of cv, and finish(), crash() and the destructor don't notify it
        // either. Each wait lets go of the mutex, so the test can get at the fields.
        cv.notify_all();
        while (!answer && !throws && !stopping && !cancel.load()) cv.wait_for(lock, 2ms);
        // The Progress belongs to the caller, so the pointer isn't kept past the call.
        progress = nullptr;
        // Set while the lock is still held: a waiter gets on only once this function has let go of
        // it, and the panel learns of the result later still. That is why tests follow finish()
        // with poll_until_answered().
        returned = true;
        cv.notify_all();
        if (throws) throw std::runtime_error("the encoder vanished");
        if (answer) return *answer;
        return std::unexpected(qe::cancelled());
    }
    int calls_so_far() {
        std::lock_guard lock(m);
        return calls;
    }
    // Waits until the call has started (true) or `limit` passed.
    bool started(int n = 1) {
        std::unique_lock lock(m);
        // The count tells a second call from the first, and the pointer tells a waiting call from
        // an ended one.
        return cv.wait_for(lock, 10s, [&] { return calls >= n && progress; });
    }
    // Only for a call that started() has seen and that hasn't been ended, since the pointer is
    // used without a check.
    void set_progress(uint64_t done, uint64_t total, bool downloading = false) {
        std::lock_guard lock(m);
        progress->done = done, progress->total = total, progress->downloading = downloading;
    }
    // Gives the answer and waits until the call has returned it.
    void finish(qe::Result<void> result) {
        std::unique_lock lock(m);
        answer = std::move(result);
        // The wait lets go of the mutex, which run() needs in order to wake and see the answer.
        cv.wait_for(lock, 10s, [&] { return returned; });
    }
    // throws stays set, so a later call on the same fake would throw without waiting. The tests
    // that use this make a new Fixture for each case.
    void crash() {
        std::unique_lock lock(m);
        throws = true;
        cv.wait_for(lock, 10s, [&] { return returned; });
    }
    // Waits without giving an answer, for a call that the cancel flag is to end.
    bool ended() {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return returned; });
    }
    ~FakeExport() {
        std::unique_lock lock(m);
        stopping = true;
        // A fake that was never called has returned still at false, so calls == 0 lets it go
        // without waiting.
        cv.wait_for(lock, 10s, [&] { return calls == 0 || returned; });
    }
};

// An attempt is noted before fails is looked at, so a refused hand-off and its repeat leave two
// entries in sent.
struct Fennoway {
    std::vector<std::pair<fs::path, std::string>> sent;
    std::optional<std::string> fails;
};

// The lambdas hold the shared pointers, so the fakes last as long as any copy of these functions
// does, even past the Fixture.
std::shared_ptr<const Calls> fake_calls(std::shared_ptr<FakeExport> fake, std::shared_ptr<Fennoway> fennoway) {
    return std::make_shared<const Calls>(Calls{
        .export_video = [fake](const fs::path& t, const fs::path& o, const Settings& s, qe::Progress& p,
                               const std::atomic<bool>& c) { return fake->run(t, o, s, p, c); },
        .send_to_fennoway = [fennoway](const fs::path& video,
                                       std::string_view title) -> quillora::transcribing::Outcome<fs::path> {
            fennoway->sent.emplace_back(video, std::string(title));
            if (fennoway->fails) return std::unexpected(*fennoway->fails);
            return video.parent_path() / "fennoway-repurpose.json";
        },
    });
}

// The take "Take" in a folder of its own, its panel on a page.
struct Fixture {
    // The first member, because take is built from it and members are destroyed in reverse, which
    // leaves the folder for last.
    TempFolder folder;
    fs::path take = folder / "Take";
    std::shared_ptr<FakeExport> fake = std::make_shared<FakeExport>();
    std::shared_ptr<Fennoway> fennoway = std::make_shared<Fennoway>();
    Doc doc;
    std::unique_ptr<ui::Page> page;

    explicit Fixture(Project project = editor_test::sample_project(), bool transcript = false) {
        fs::create_directories(take);
        (void)project.save(take / "project.json");
        // An empty object is enough, as the tests need only the file's presence to get the
        // captions row.
        if (transcript) test_support::write_text(take / "transcript.json", "{}");
        doc = Doc::create(take, project);
        page = std::make_unique<ui::Page>(
            ui::component(ExportPanel, {.take = take, .doc = doc, .calls = fake_calls(fake, fennoway)}));
    }
    // Takes the page down while the folder, the doc and the fakes still exist, whatever order the
    // members are declared in.
    ~Fixture() { page.reset(); }

    // The labels of the buttons of the n-th choice row.
    std::vector<std::string> row(size_t n) {
        std::vector<std::string> out;
        auto rows = page->all(".export > .segmented");
        // A row that isn't drawn gives an empty list, so the comparison fails with a readable
        // message instead of reading past the end.
        if (n < rows.size())
            for (auto& e : rows[n].all("button")) out.push_back(e.text());
        return out;
    }
    std::vector<std::string> labels(const std::string& selector) {
        std::vector<std::string> out;
        for (auto& e : page->all(selector)) out.push_back(e.text());
        return out;
    }
    // Opens the dialog, types the name and confirms it; the job starts.
    void export_as(const std::string& name) {
        // Read before the dialog opens, so that the wait at the end is for this job and not for an
        // earlier one.
        const int before = fake->calls_so_far();
        page->click(".job button.primary");
        // A failed ASSERT in a helper leaves only the helper; the test that called it goes on.
        ASSERT_TRUE(page->exists(".modal"));
        page->input(".export-name input", name);
        page->press(".export-name input", "Enter");
        // The name has to be free. A taken one would lead to the replace step, and the dialog
        // would still be open here.
        ASSERT_FALSE(page->exists(".modal"));
        ASSERT_TRUE(fake->started(before + 1));
    }
    void poll() { page->advance(100ms); }
    // Polls until the job's answer, which travels from its thread after the call returned, has
    // ended the bar.
    void poll_until_answered() {
        // The page's clock and the job's thread don't run in step, so the number of polls needed
        // isn't known. Each try advances the clock once and looks again.
        EXPECT_TRUE(test_support::eventually([&] {
            poll();
            return !page->exists(".progress");
        }));
    }
};

using Labels = std::vector<std::string>;

TEST(ExportPanel, FormatsBringTheirOwnChoicesAndDefaults) {
    // The transcript is there to bring the fourth row, the captions.
    Fixture f({}, true);
    auto& page = *f.page;
    EXPECT_EQ(page.text(".export h2"), "Export");
    auto rows = page.all(".export > .segmented");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(f.row(0), (Labels{"MP4", "GIF"}));
    EXPECT_EQ(f.row(1), (Labels{"1080p", "1440p", "4K"}));
    EXPECT_EQ(f.row(2), (Labels{"30 fps", "60 fps"}));
    EXPECT_EQ(f.row(3),
              (Labels{"No captions", "Caption files", "Burned in + files"}));
    EXPECT_EQ(page.find_text("button", "Burned in + files").attr("title"),
              "The captions drawn into the picture, and the files beside it");
    // One chosen button in each of the four rows.
    EXPECT_EQ(page.all("button.on").size(), 4u);
    EXPECT_EQ(page.text(".job button.primary.wide"), "Export MP4");
    EXPECT_FALSE(page.exists(".job p.hint"));

    // Size, rate and captions are moved off their defaults first, so the checks below show that
    // nothing is carried over: after GIF and back, 4K, 60 fps and Caption files have become 1080p,
    // 30 fps and No captions.
    page.click(page.find_text("button", "4K"));
    page.click(page.find_text("button", "60 fps"));
    page.click(page.find_text("button", "Caption files"));
    page.click(page.find_text("button", "GIF"));
    EXPECT_EQ(f.labels("button.on"), (Labels{"GIF", "960 px", "15 fps"}));
    EXPECT_EQ(f.row(1), (Labels{"640 px", "960 px", "1280 px"}));
    EXPECT_EQ(f.row(2), (Labels{"10 fps", "15 fps", "24 fps"}));
    EXPECT_EQ(page.count(".export > .segmented"), 3u);  // no captions place for a GIF
    EXPECT_EQ(page.text(".job button.primary.wide"), "Export GIF");
    EXPECT_EQ(page.text(".job p.hint"), "No sound, loops forever. Best for short clips.");

    page.click(page.find_text("button", "MP4"));
    EXPECT_EQ(f.labels("button.on"), (Labels{"MP4", "1080p", "30 fps", "No captions"}));
}

TEST(ExportPanel, TheCaptionsPlaceFollowsTheTranscriptFile) {
    Fixture f;
    auto& page = *f.page;
    EXPECT_EQ(page.count(".export > .segmented"), 3u);
    EXPECT_FALSE(page.exists(".export > p.hint"));
    // A transcript made meanwhile shows at the next drawing.
    test_support::write_text(f.take / "transcript.json", "{}");
    // The click is only there to have the panel drawn again, which is when it looks for the file.
    // The fixture passes no transcript_changed signal that could do it.
    page.click(page.find_text("button", "1440p"));
    ASSERT_EQ(page.count(".export > .segmented"), 4u);
    page.click(page.find_text("button", "Caption files"));
    fs::remove(f.take / "transcript.json");
    // A folder of that name tells a check for a regular file from a check for mere existence.
    fs::create_directory(f.take / "transcript.json");  // not a regular file
    page.click(page.find_text("button", "1080p"));
    EXPECT_EQ(page.count(".export > .segmented"), 3u);
    // At the start, with No captions chosen, the row was missing without a hint. Here Caption
    // files had been chosen before the transcript went, and the hint says what is needed.
    EXPECT_EQ(page.text(".export > p.hint"), "Transcribe the take to add captions.");
}

TEST(ExportPanel, ProposesTheDefaultNameFromTheStoredProject) {
    auto project = editor_test::sample_project();
    project.speed = 10;  // stored as written by another program; the export clamps it
    project.blanks = quillora_core::blanks::BlankParams{};
    project.style.aspect = quillora_core::project::Aspect::Square;
    Fixture f(project);
    auto& page = *f.page;
    page.click(".job button.primary");
    const std::string proposed = page.find(".export-name input").value();
    // "1x1" comes from the square aspect, "10x" from the speed as stored, not as clamped, and
    // "blanks cut" from the blank parameters being set. The comparison stops at "(exported ".
    EXPECT_TRUE(proposed.starts_with("Take 1080p 30fps 1x1 10x blanks cut (exported ")) << proposed;
    EXPECT_EQ(page.text(".export-name span"), ".mp4");
    // Closing leaves the panel as it was.
    page.press(".export-name input", "Escape");
    EXPECT_FALSE(page.exists(".modal"));
    EXPECT_EQ(f.fake->calls, 0);
    page.click(page.find_text("button", "GIF"));
    page.click(".job button.primary");
    // Size and rate follow the GIF's own defaults, while the parts that come from the project stay
    // the same.
    EXPECT_TRUE(page.find(".export-name input").value().starts_with("Take 960px 15fps 1x1 10x blanks cut (exported "));
    EXPECT_EQ(page.text(".export-name span"), ".gif");
}

TEST(ExportPanel, RunsTheJobWithABarAndLandsOnSaved) {
    Fixture f({}, true);
    auto& page = *f.page;
    // The page is asked to keep the job block in view when it changes its shape, not when the
    // panel first shows nor when only the bar moves.
    auto kept_in_view = [&] {
        // Counts the scripts so far whose text names 'export-job'. It is a running total, so the
        // checks below compare it with earlier totals.
        return std::count_if(page.scripts().begin(), page.scripts().end(),
                             [](const auto& s) { return s.text.find("'export-job'") != std::string::npos; });
    };
    EXPECT_EQ(kept_in_view(), 0);
    page.click(page.find_text("button", "Caption files"));
    f.export_as("Demo");
    EXPECT_EQ(kept_in_view(), 1) << "the bar and Cancel take the Export button's place";
    EXPECT_EQ(f.fake->take, f.take);
    // The video goes beside the take's folder, not into it, and the bare name from the dialog gets
    // the format's extension.
    EXPECT_EQ(f.fake->output, f.folder / "Demo.mp4");
    // The choice 1080p is handed to the export as a width of 1920.
    EXPECT_EQ(f.fake->settings, (Settings{.width = 1920, .fps = 30, .captions = Captions::Files}));
    // Choices are disabled and no Export button is drawn.
    for (auto& b : page.all(".export > .segmented button")) EXPECT_TRUE(b.disabled()) << b.text();
    EXPECT_FALSE(page.exists(".job button.primary"));

    // The bar keeps fractions and the hint rounds ties to even: 1 of 8 is 12.5%, shown as 12%, and
    // 3 of 8 is 37.5%, shown as 38%. A total of 0 gives 0%, and 9 of 8 stops at 100%.
    struct Step {
        uint64_t done, total;
        bool downloading;
        const char* width;
        const char* hint;
        long kept_in_view;  // the longer hint while ffmpeg downloads may wrap
    } steps[] = {
        {0, 0, false, "0%", "0%", 1},
        {1, 8, false, "12.5%", "12%", 1},
        {3, 8, false, "37.5%", "38%", 1},
        {400, 1000, true, "40%", "Getting ffmpeg (first export only)\u2026 40%", 2},
        {9, 8, false, "100%", "100%", 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.hint);
        f.fake->set_progress(s.done, s.total, s.downloading);
        f.poll();
        EXPECT_EQ(page.find(".progress > .bar").attr("style"), std::string("width: ") + s.width);
        EXPECT_EQ(page.text(".job .buttons .hint"), s.hint);
        // The total rises when the download hint comes, from 1 to 2, and when it goes, from 2 to
        // 3, but not when just the numbers move.
        EXPECT_EQ(kept_in_view(), s.kept_in_view);
    }

    // The fake export writes nothing, so the test puts the files there before it gives the answer.
    test_support::write_text(f.folder / "Demo.mp4", "video");
    test_support::write_text(f.folder / "Demo.srt", "captions");
    const auto before_saved = kept_in_view();
    f.fake->finish({});
    f.poll_until_answered();
    EXPECT_EQ(f.labels(".job > p.hint"), (Labels{"Saved Demo.mp4", "With its captions (.srt, .vtt) and chapters beside it."}));
    EXPECT_EQ(kept_in_view(), before_saved + 1) << "the Saved line and its buttons";
    EXPECT_EQ(f.labels(".job .buttons button"), (Labels{"Show in Folder", "Export again"}));
    for (auto& b : page.all(".export > .segmented button")) EXPECT_FALSE(b.disabled());

    const auto send = page.find_text("button.wide", "Send to Fennoway");
    ASSERT_TRUE(send);
    EXPECT_EQ(send.attr("title"),
              "Opens Fennoway's Repurpose with this video and its transcript, for a blog draft and social posts");
    // The first hand-off is refused, to show that its error appears in the panel and that a later
    // success clears it.
    f.fennoway->fails = "Fennoway isn't installed: get it at the site.";
    page.click(send);
    EXPECT_EQ(page.text(".job > p.error"), "Fennoway isn't installed: get it at the site.");
    f.fennoway->fails.reset();
    // Looked up again, as the click before has changed what the panel draws.
    page.click(page.find_text("button.wide", "Send to Fennoway"));
    EXPECT_FALSE(page.exists(".job > p.error"));
    EXPECT_EQ(page.all(".job > p.hint").back().text(), "Opened in Fennoway's Repurpose.");
    ASSERT_EQ(f.fennoway->sent.size(), 2u);
    // The title sent is "Take", like the take's folder, and not the video's name "Demo".
    EXPECT_EQ(f.fennoway->sent[1], std::make_pair(f.folder / "Demo.mp4", std::string("Take")));

    // A format change drops the result.
    page.click(page.find_text("button", "GIF"));
    EXPECT_EQ(page.text(".job").find("Saved"), std::string::npos);
    EXPECT_EQ(page.text(".job button.primary.wide"), "Export GIF");
}

TEST(ExportPanel, TheJobHoldsTheExportMarkForAsLongAsItRuns) {
    // A compaction, in this process or another, stops while the mark is held.
    TempFolder config;
    // Moves the mark into the temporary folder, so that an export really running on this machine
    // and this test don't see each other's mark.
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());
    fs::create_directories(config / "Tarnwick");  // the window made its data folder
    const fs::path mark = qe::export_mark::file();
    EXPECT_EQ(mark, config / "Tarnwick" / "exporting.lock");
    // The mark has to be let go on each of these ways out. The throw matters most, because a
    // release written after the export call would be skipped by it.
    struct Ending {
        const char* name;
        void (*end)(FakeExport&);
    } endings[] = {
        {"succeeded", [](FakeExport& fake) { fake.finish({}); }},
        {"failed", [](FakeExport& fake) { fake.finish(std::unexpected(qe::failed("The disk is full."))); }},
        {"threw", [](FakeExport& fake) { fake.crash(); }},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        Fixture f;
        EXPECT_FALSE(qe::export_mark::held(mark));
        f.export_as("Demo");
        // export_as() returns once the export call is waiting, so this also shows that the mark is
        // taken before that call.
        EXPECT_TRUE(qe::export_mark::held(mark));
        e.end(*f.fake);
        f.poll_until_answered();
        // Checked only after the panel has its answer, since the job may hold the mark for a
        // moment after the export call has returned.
        EXPECT_FALSE(qe::export_mark::held(mark));
    }
}

// The choice stays at No captions and only the video is written, so neither the captions line nor
// the hand-off button may appear.
TEST(ExportPanel, AVideoWithoutCaptionFilesOffersNoHandOff) {
    Fixture f;
    auto& page = *f.page;
    f.export_as("Plain");
    test_support::write_text(f.folder / "Plain.mp4", "video");
    f.fake->finish({});
    f.poll_until_answered();
    EXPECT_EQ(f.labels(".job > p.hint"), Labels{"Saved Plain.mp4"});
    EXPECT_FALSE(page.find_text("button", "Send to Fennoway"));

    // "Export again" opens the dialog over the result, which stays until the next job starts.
    page.click(page.find_text("button", "Export again"));
    EXPECT_TRUE(page.exists(".modal"));
    EXPECT_EQ(page.text(".job > p.hint"), "Saved Plain.mp4");
    page.input(".export-name input", "Plain");
    page.press(".export-name input", "Enter");
    // Plain.mp4 is there from the first export, so the same name goes through the replace step.
    // export_as() expects the dialog to be gone after one Enter and can't be used here.
    ASSERT_EQ(page.text(".modal h2"), "Replace the existing video?");
    page.press("Enter");
    ASSERT_TRUE(f.fake->started(2));
    EXPECT_TRUE(page.exists(".progress"));
    // The test ends with the second call unanswered, a case that FakeExport's stopping flag
    // covers.
    EXPECT_EQ(f.fake->output, f.folder / "Plain.mp4");
}

TEST(ExportPanel, ShowInFolderHandsTheOpenerTheVideosFolder) {
    test_support::FakePrograms programs;
    const fs::path log = programs.folder / "opened";
    // A recorder stands in for the opener and writes its arguments to log, so no file manager
    // comes up. It is set before the panel exists.
    test_support::ScopedEnv opener("ORVANDEL_OPENER", programs.add_recorder("opener", log).string());
    Fixture f;
    auto& page = *f.page;
    f.export_as("Demo");
    test_support::write_text(f.folder / "Demo.mp4", "video");
    f.fake->finish({});
    f.poll_until_answered();
    page.click(page.find_text("button", "Show in Folder"));
    // The opener is a program of its own, so its record may turn up some time after the click.
    ASSERT_TRUE(test_support::eventually([&] { return !test_support::recorded_args(log).empty(); }));
    EXPECT_EQ(test_support::recorded_args(log), std::vector<std::string>{f.folder.path.string()});
    EXPECT_FALSE(page.exists(".job > p.error"));

    // A video that went meanwhile says so.
    fs::remove(f.folder / "Demo.mp4");
    // The Saved result is still drawn, so the video has to be looked for again at the click; the
    // error gives its full path.
    page.click(page.find_text("button", "Show in Folder"));
    EXPECT_EQ(page.text(".job > p.error"), (f.folder / "Demo.mp4").string() + " isn't there any more.");
}

TEST(ExportPanel, CancelOnlyAsksAndTheCancelledJobLeavesNoMessage) {
    Fixture f;
    auto& page = *f.page;
    f.export_as("Demo");
    f.fake->set_progress(400, 1000, true);
    f.poll();
    page.click(page.find_text(".job button", "Cancel"));
    // The panel waits for the job's answer.
    EXPECT_TRUE(page.exists(".progress"));
    // No finish() here: the cancel flag alone has to end the call, and run() notices it at its
    // next 2 ms look.
    ASSERT_TRUE(f.fake->ended());
    f.poll_until_answered();
    EXPECT_FALSE(page.exists(".progress"));
    // A cancelled result is told apart from a failure: it brings back the plain Export button,
    // with no error and no Try again.
    EXPECT_FALSE(page.exists(".job p.error"));
    EXPECT_EQ(page.text(".job button.primary.wide"), "Export MP4");
}

TEST(ExportPanel, FailuresShowTheirWholeChainAndTryAgain) {
    // context() puts its words and ": " in front of the inner error's text. A missing ffmpeg is
    // still recognised below such a context, so the first two cases both show the install help.
    struct Case {
        const char* what;
        std::function<void(FakeExport&)> end;
        const char* message;
        bool help;
    } cases[] = {
        {"ffmpeg missing", [](FakeExport& e) { e.finish(std::unexpected(qe::ffmpeg_missing("no network"))); },
         "Getting ffmpeg: no network", true},
        {"missing below a context",
         [](FakeExport& e) { e.finish(std::unexpected(qe::context("Preparing", qe::ffmpeg_missing("no network")))); },
         "Preparing: Getting ffmpeg: no network", true},
        {"a chain", [](FakeExport& e) { e.finish(std::unexpected(qe::context("Encoding failed", qe::failed("disk full")))); },
         "Encoding failed: disk full", false},
        {"a throwing job", [](FakeExport& e) { e.crash(); }, "Export stopped unexpectedly: the encoder vanished", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        auto& page = *f.page;
        // Not the default rate, so the check after the failure shows that the choice was kept and
        // not reset.
        page.click(page.find_text("button", "60 fps"));
        f.export_as("Demo");
        c.end(*f.fake);
        f.poll_until_answered();
        EXPECT_EQ(page.text(".job > p.error"), c.message);
        EXPECT_EQ(page.exists(".job .ffmpeg-help"), c.help);
        EXPECT_EQ(f.labels("button.on"), (Labels{"MP4", "1080p", "60 fps"}));  // settings kept
        // Try again goes through the name dialog instead of repeating the old job at once, and the
        // error stays in the panel meanwhile.
        page.click(page.find_text(".job > button.primary", "Try again"));
        EXPECT_TRUE(page.exists(".modal .export-name"));
        EXPECT_EQ(page.text(".job > p.error"), c.message);
    }
}

TEST(ExportPanel, AWorkerThatThrowsAnythingStillAnswers) {
    // A call that returns without a result can't be written; one that throws something that is
    // not an exception is the worst a worker can do.
    auto calls = std::make_shared<const Calls>(Calls{
        .export_video = [](const fs::path&, const fs::path&, const Settings&, qe::Progress&,
                           const std::atomic<bool>&) -> qe::Result<void> { throw 42; },
        .send_to_fennoway = nullptr,
    });
    TempFolder folder;
    fs::create_directories(folder / "Take");
    Doc doc = Doc::create(folder / "Take", editor_test::sample_project());
    ui::Page page(ui::component(ExportPanel, {.take = folder / "Take", .doc = doc, .calls = calls}));
    page.click(".job button.primary");
    page.press(".export-name input", "Enter");
    // There is no FakeExport to wait on here, so the page's clock is advanced until the error
    // shows.
    ASSERT_TRUE(test_support::eventually([&] {
        page.advance(100ms);
        return page.exists(".job > p.error");
    }));
    // An int carries no message, so the text after the colon is a fixed one. For a std::exception
    // it is what() that follows, as in the throwing case above.
    EXPECT_EQ(page.text(".job > p.error"), "Export stopped unexpectedly: an unknown fault.");
}

TEST(ExportPanel, ARealTwoSecondExportReachesSaved) {
    TempFolder folder;
    // Working files that go by TMPDIR land in the folder this test owns.
    test_support::ScopedEnv tmp("TMPDIR", folder.path.string());
    const export_fixture::Recording recording{.width = 320, .height = 180, .seconds = 2, .fps = 30};
    const auto project = export_fixture::plain_project(recording);
    ASSERT_TRUE(export_fixture::make_take(folder / "Take", recording, project));
    Doc doc = Doc::create(folder / "Take", project);
    // With no calls given the panel takes the real ones, so this test covers the whole way from
    // the click to an encoded file.
    ui::Page page(ui::component(ExportPanel, {.take = folder / "Take", .doc = doc, .calls = nullptr}));
    page.click(".job button.primary");
    page.input(".export-name input", "Demo");
    page.press(".export-name input", "Enter");
    ASSERT_TRUE(test_support::eventually(
        [&] {
            page.advance(100ms);
            // The bar goes away on a failure too, so this only says that the job is over. The
            // checks below tell how it ended.
            return !page.exists(".progress");
        },
        120s));
    EXPECT_FALSE(page.exists(".job > p.error")) << page.text(".job");
    EXPECT_EQ(page.text(".job > p.hint"), "Saved Demo.mp4");
    // Shows that more than a stub was written; the picture itself isn't looked at here.
    EXPECT_GT(fs::file_size(folder / "Demo.mp4"), 1000u);
}

}  // namespace
