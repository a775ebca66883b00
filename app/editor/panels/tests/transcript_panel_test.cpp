/*
 * Drives the transcript panel through a ui::Page and checks what it shows, saves and refuses. A
 * page test builds a Screen, saves a transcript file first when it needs one, and only then opens
 * the panel, as the file is read from then on. Jobs are the panel's own defaults, a HeldJob that
 * blocks until it is released, or a stub that fails at once. They run on real threads while the
 * panel's clock is moved by hand, so tests wait for them through poll_until, which advances that
 * clock between looks.
 */
#include <gtest/gtest.h>

#include "app/editor/panels/transcript_panel.h"
#include "app/shell/settings.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/foundation/app.h"
#include "transcribe/testing/fake_gateway.h"
#include "ui/page.h"

using namespace quillora::editor::transcript;
namespace transcribing = quillora::transcribing;
using namespace std::chrono_literals;
using quillora::settings::AiRegion;
using quillora::settings::Settings;
using quillora_core::transcript::Segment;
using quillora_core::transcript::Speaker;
using test_support::read_text;
using test_support::ScopedEnv;
namespace fs = std::filesystem;

namespace {

// The gateway's list of closed regions, as the kit's transport hands it to the panel.
std::string closed_answer;
// Initialised before main, so the kit is set up ahead of the tests. closed_answer is defined above
// and therefore constructed first; the handler reads it at each request, which lets a test change
// the answer later.
const bool kit_ready = [] {
    desktop_kit::app::init({"quillora", "Quillora", "0.1.64", "quillora", [](desktop_kit::http::Request) {
                                // An empty string means no response at all, not a 200 with an
                                // empty body.
                                if (closed_answer.empty()) return std::optional<desktop_kit::http::Response>();
                                return std::optional(desktop_kit::http::Response{closed_answer, 200});
                            }});
    return true;
}();

// A take folder, a configuration folder and the settings of the root view around the panel.
struct Screen {
    // Declared before xdg, whose initialiser reads this path. Destruction runs in reverse, so the
    // page goes before the signal and the folders it uses.
    test_support::TempFolder config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path.string()};
    // Each Screen starts with this address; a test that wants answers puts a FakeGateway's address
    // over it with a ScopedEnv declared after the Screen.
    ScopedEnv gateway{"QUILLORA_GATEWAY_URL", "http://127.0.0.1:9"};
    test_support::TempFolder take;
    ui::Signal<Settings> settings{Settings{}};
    std::unique_ptr<ui::Page> page;

    fs::path file() const { return take / "transcript.json"; }
    // The reference stays good until the next open() or the end of the Screen. With no jobs given,
    // the panel uses its real ones.
    ui::Page& open(std::shared_ptr<const Jobs> jobs = nullptr) {
        page = std::make_unique<ui::Page>(ui::provide(settings, ui::component(TranscriptPanel, {take.path, jobs})));
        return *page;
    }
    // Moves the panel's clock on until `done` holds; the job runs on a thread of its own.
    bool poll_until(const std::function<bool()>& done) {
        // Each try advances the page by 150 ms, the step at which the panel polls its job, so a
        // result sent from the job's thread is picked up on a following try. done() runs after the
        // advance and sees the page as that poll left it.
        return test_support::eventually([&] {
            page->advance(150ms);
            return done();
        }, 30s);
    }
};

// A job that shows a progress and ends only when told, or when cancelled. Its threads share
// what they wait on, so a test that ends early leaves them nothing dangling.
struct HeldJob {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        // Guarded by m and not set back once true, so later waits on the same HeldJob end at once.
        bool release = false;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    // What transcribe reports when it ends uncancelled, whether released or timed out. jobs()
    // copies it, so set it before calling jobs().
    std::string failure = "never released";

    // Lets a job go that is still waiting when a test stops at a failed ASSERT; otherwise its
    // thread would wait out the 30 s.
    ~HeldJob() { finish(); }

    std::shared_ptr<const Jobs> jobs() {
        return std::make_shared<const Jobs>(Jobs{
            .transcribe = [s = shared, failure = failure](const fs::path&, quillora_transcribe::Progress& p,
                                                          const std::atomic<bool>& cancel)
                -> transcribing::Outcome<Transcript> {
                // 125 thousandths, which the panel draws as a bar of 12.5%.
                p.permille = 125;
                std::unique_lock lock(s->m);
                // The cancel flag is nobody's to notify: look at it every few milliseconds.
                for (int i = 0; i < 6000 && !s->release && !cancel.load(); ++i) s->cv.wait_for(lock, 5ms);
                // Looked at before the failure, so a job both cancelled and released counts as
                // cancelled. The text must equal the panel's cancelled_text, or the panel would
                // show it as an error.
                if (cancel) return std::unexpected(std::string("Cancelled"));
                return std::unexpected(failure);
            },
            .name_chapters = [s = shared](const fs::path&) -> transcribing::Outcome<std::vector<Chapter>> {
                std::unique_lock lock(s->m);
                // Naming gets no cancel flag, so one long wait is enough: finish() wakes it.
                s->cv.wait_for(lock, 30s, [&] { return s->release; });
                // The panel looks only at whether naming succeeded and then reads the file, so an
                // empty list will do.
                return std::vector<Chapter>{};
            },
        });
    }
    void finish() {
        // Setting release under the lock keeps a waiter from testing it, missing the change and
        // then sleeping through the notification. A second call, as from the destructor, changes
        // nothing.
        std::lock_guard lock(shared->m);
        shared->release = true;
        shared->cv.notify_all();
    }
};

Transcript three_chapters() {
    Transcript t;
    t.language = "en";
    t.model = "zuro china";
    for (int i = 0; i < 6; ++i) t.segments.push_back({i * 60.0, i * 60.0 + 5, "Line " + std::to_string(i) + "."});
    t.chapters = {{0, "Start"}, {130, "Middle"}, {250, "End"}};
    return t;
}

std::vector<std::string> texts(const std::vector<ui::PageElement>& elements) {
    std::vector<std::string> out;
    for (auto& e : elements) out.push_back(e.text());
    return out;
}

}  // namespace

TEST(TranscriptPanel, WithoutATranscriptItOffersTheRegionsAndTranscribe) {
    // The regions are asked for as the panel opens, so the answer is set before open() and cleared
    // right after it. The string is shared by the tests of this file, and a value left in it would
    // close Europe for the next ones too.
    closed_answer = R"({"regions":[{"id":"europe","available":false}]})";
    Screen s;
    auto& page = s.open();
    closed_answer.clear();
    EXPECT_EQ(page.text("section.export.transcript h2"), "Transcript");
    EXPECT_EQ(page.text("p.hint"), "Captions, chapters and a transcript for Fennoway.");
    auto regions = page.all(".segmented button");
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(texts(regions), (std::vector<std::string>{"\U0001F1EA\U0001F1FA Europe", "\U0001F1E8\U0001F1F3 China",
                                                         "\U0001F1FA\U0001F1F8 United States"}));
    EXPECT_TRUE(regions[1].has_class("on")) << "China by default";
    EXPECT_FALSE(regions[0].has_class("on"));
    EXPECT_TRUE(regions[0].disabled());
    EXPECT_EQ(regions[0].attr("title"), "Coming soon");
    EXPECT_FALSE(regions[2].disabled());
    EXPECT_EQ(regions[2].attr("title"), "");
    EXPECT_TRUE(page.exists("button.primary.wide"));
    EXPECT_EQ(page.text("button.primary.wide"), "Transcribe");
    EXPECT_FALSE(page.exists(".error"));

    page.click(regions[2]);
    EXPECT_EQ(s.settings.peek().ai_region, AiRegion::Usa);
    // The choice goes to the settings file at once, besides the signal shared with the root view.
    EXPECT_NE(read_text(s.config / "Tarnwick" / "settings.json").find(R"("ai_region": "Usa")"), std::string::npos);
    // Looked up again, since the elements in regions were found before the click changed the page.
    EXPECT_TRUE(page.all(".segmented button")[2].has_class("on"));
    EXPECT_FALSE(page.all(".segmented button")[1].has_class("on"));
    page.click(page.all(".segmented button")[0]);  // closed: no click reaches it
    EXPECT_EQ(s.settings.peek().ai_region, AiRegion::Usa);
}

TEST(TranscriptPanel, ARunningJobShowsItsProgressAndCancelEndsItQuietly) {
    Screen s;
    HeldJob job;
    auto& page = s.open(job.jobs());
    page.click("button.primary.wide");
    // The click itself sets the progress to 0; the job's own figure is read only at a poll, so 0%
    // is certain here however fast the thread is.
    EXPECT_EQ(page.find(".progress .bar").attr("style"), "width: 0%");
    EXPECT_EQ(page.text(".buttons .hint"), "Transcribing with zuro\u2026 0%");
    EXPECT_FALSE(page.exists(".segmented")) << "nothing but the job line while it runs";
    EXPECT_FALSE(page.exists("button.primary"));

    ASSERT_TRUE(s.poll_until([&] { return page.find(".progress .bar").attr("style") == "width: 12.5%"; }));
    EXPECT_EQ(page.text(".buttons .hint"), "Transcribing with zuro\u2026 12%") << "12.5 rounds to even";

    page.click(page.find_text("button", "Cancel"));
    // Cancel only sets a flag. The progress line goes when the job has seen the flag and the panel
    // has then polled its result.
    ASSERT_TRUE(s.poll_until([&] { return !page.exists(".progress"); }));
    EXPECT_FALSE(page.exists(".error"));
    EXPECT_TRUE(page.exists("button.primary.wide"));
    EXPECT_FALSE(fs::exists(s.file()));
}

TEST(TranscriptPanel, AGatewayFailureShowsItsMessageAndATranscriptIsShownWhenDone) {
    Screen s;
    transcribe_testing::make_two_tracks(s.take / "screen.mov");
    transcribe_testing::FakeGateway gateway;
    ScopedEnv address("QUILLORA_GATEWAY_URL", gateway.server.base());
    // The answers are used in the order given: the first job gets the 500, the second the words.
    gateway.answer({.status = 500, .body = R"({"error":{"message":"busy"}})"});
    // Four spoken words, which with the labels "You:" and "Guest:" make the 6 counted below. The
    // language comes as "english" and shows as EN.
    gateway.answer({.body = transcribe_testing::words_answer({{"Hello", 0.2, 0.6}, {"there.", 0.7, 1.8}, {"Hi", 2.7, 3.0},
                                                               {"back!", 3.1, 3.8}},
                                                              "english")});
    auto& page = s.open();
    page.click("button.primary.wide");
    ASSERT_TRUE(s.poll_until([&] { return page.exists("p.error"); }));
    EXPECT_EQ(page.text("p.error"), "zuro returned 500: busy");
    EXPECT_TRUE(page.exists("button.primary.wide")) << "Try again from the same button";

    page.click("button.primary.wide");
    EXPECT_FALSE(page.exists("p.error")) << "a new job clears the last failure";
    ASSERT_TRUE(s.poll_until([&] { return page.exists(".transcript-text"); }));
    // The speakers' names are words of the text too.
    EXPECT_EQ(page.text("section > p.hint"), "6 words \u00B7 EN \u00B7 You and a guest");
    EXPECT_NE(page.text(".transcript-text").find("Hello there."), std::string::npos);
    EXPECT_TRUE(fs::exists(s.file()));
    // One request for each click: the panel doesn't repeat a failed job by itself.
    EXPECT_EQ(gateway.received().size(), 2u);
}

TEST(TranscriptPanel, WhileTranscribingAgainTheTranscriptStaysButNothingCanBeChanged) {
    Screen s;
    ASSERT_TRUE(three_chapters().save(s.file()));
    HeldJob job;
    auto& page = s.open(job.jobs());
    EXPECT_EQ(page.text("section > p.hint"), "12 words \u00B7 EN");
    EXPECT_EQ(page.count("ol.chapters li"), 3u);
    EXPECT_EQ(texts(page.all(".chapter-at")), (std::vector<std::string>{"0:00", "2:10", "4:10"}));
    EXPECT_EQ(page.count("button.chapter-remove"), 2u) << "the first chapter can't be joined";
    EXPECT_EQ(page.find("button.chapter-remove").attr("title"), "Join it to the chapter before");

    page.click(page.find_text("button", "Transcribe again"));
    EXPECT_TRUE(page.exists(".transcript-text"));
    for (const char* label : {"Copy text", "Transcribe again", "Name with AI"})
        EXPECT_TRUE(page.find_text("button", label).disabled()) << label;
    for (auto& field : page.all("ol.chapters input")) EXPECT_TRUE(field.disabled());
    for (auto& remove : page.all("button.chapter-remove")) EXPECT_TRUE(remove.disabled());
    // A released HeldJob that wasn't cancelled ends with its failure text. The old transcript
    // stays and its controls open again.
    job.finish();
    ASSERT_TRUE(s.poll_until([&] { return page.exists("p.error"); }));
    EXPECT_EQ(page.text("p.error"), "never released");
    EXPECT_FALSE(page.find_text("button", "Name with AI").disabled());
}

TEST(TranscriptPanel, TitlesAndJoinsAreSaved) {
    Screen s;
    ASSERT_TRUE(three_chapters().save(s.file()));
    auto& page = s.open();
    // The spaces around a title are dropped before it is saved.
    page.change(page.all("ol.chapters input")[0], "  Intro ");
    EXPECT_EQ(Transcript::load(s.file())->chapters[0].title, "Intro");
    page.change(page.all("ol.chapters input")[2], "The\nend");
    EXPECT_EQ(Transcript::load(s.file())->chapters[2].title, "The end") << "a title stays on its line";
    EXPECT_EQ(page.all("ol.chapters input")[2].value(), "The end");

    // The first row has no such button, so button 0 belongs to the chapter at 130 s. Its entry and
    // title go, and "Intro" then reaches to 250 s.
    page.click(page.all("button.chapter-remove")[0]);  // chapter 2 of 3
    auto saved = Transcript::load(s.file());
    ASSERT_EQ(saved->chapters.size(), 2u);
    EXPECT_EQ(saved->chapters[0], (Chapter{0, "Intro"}));
    EXPECT_EQ(saved->chapters[1], (Chapter{250, "The end"}));
    EXPECT_EQ(page.count("ol.chapters li"), 2u);

    // The chapter at 250 s has moved up and now owns button 0.
    page.click(page.all("button.chapter-remove")[0]);
    EXPECT_EQ(Transcript::load(s.file())->chapters, (std::vector<Chapter>{{0, "Intro"}}));
    EXPECT_FALSE(page.exists("button.chapter-remove"));
}

// A chapter edit whose file would be more than the reader takes is refused: the file stays, the
// panel says why, and the next edit that can be saved takes the message away.
TEST(TranscriptPanel, AnEditPastWhatCanBeReadBackIsRefusedAndSaysWhy) {
    Screen s;
    Transcript t = three_chapters();
    // The model's name is not shown, so the page stays small.
    t.model.clear();
    // The size is taken while the model is empty, so one-byte letters for the whole remainder
    // bring the document to exactly max_document_bytes, which can still be saved.
    t.model.assign(quillora_core::transcript::max_document_bytes - quillora_core::transcript::to_json(t).size(), 'a');
    ASSERT_TRUE(t.save(s.file()));
    const std::string bytes = read_text(s.file());
    auto& page = s.open();
    // 14 letters in place of the 5 of "Start" make the document 9 bytes longer, enough to pass the
    // limit.
    page.change(page.all("ol.chapters input")[0], "A longer start");
    // EXPECT_EQ would print both strings, tens of MiB each, if they differed.
    EXPECT_TRUE(read_text(s.file()) == bytes) << "the file was written";
    EXPECT_EQ(page.text("p.error"),
              "Can't save the chapters: the transcript would be larger than 64 MiB, more than can be opened again");
    page.click(page.all("button.chapter-remove")[0]);  // a join makes the file shorter
    // An edit that is saved puts a failed state back to idle, which removes the message.
    EXPECT_FALSE(page.exists("p.error"));
    EXPECT_EQ(page.count("ol.chapters li"), 2u);
    EXPECT_LT(fs::file_size(s.file()), bytes.size());
}

TEST(TranscriptPanel, AnEditAfterTheFileChangedShowsTheFileInsteadOfWriting) {
    Screen s;
    ASSERT_TRUE(three_chapters().save(s.file()));
    auto& page = s.open();
    Transcript newer = three_chapters();
    newer.segments[0].text = "Transcribed anew.";
    newer.chapters = {{0, "Fresh"}, {200, "Later"}};
    // Saved behind the open panel without moving its clock, so the panel still shows the old three
    // chapters when the edit comes.
    ASSERT_TRUE(newer.save(s.file()));
    const std::string bytes = read_text(s.file());

    // The edit loads the file, finds it unlike what is shown and shows it instead; "Mine" is
    // dropped.
    page.change(page.all("ol.chapters input")[1], "Mine");
    EXPECT_EQ(read_text(s.file()), bytes);
    EXPECT_EQ(texts(page.all(".chapter-at")), (std::vector<std::string>{"0:00", "3:20"}));
    EXPECT_EQ(page.all("ol.chapters input")[0].value(), "Fresh");
    EXPECT_NE(page.text(".transcript-text").find("Transcribed anew."), std::string::npos);

    // A missing file loads as no transcript, which differs from the one shown just as another
    // version would.
    fs::remove(s.file());
    page.click(page.all("button.chapter-remove")[0]);
    EXPECT_FALSE(fs::exists(s.file())) << "a removed file is not written back either";
    EXPECT_TRUE(page.exists("button.primary.wide"));
}

// Another process writes the file (the tool server transcribing, setting chapters): the open
// panel shows each version within 2 s, and a removed file brings "Transcribe" back.
TEST(TranscriptPanel, FollowsTheFileAsAnotherProcessWritesIt) {
    Screen s;
    auto& page = s.open();
    ASSERT_TRUE(page.exists("button.primary.wide"));
    // Each write a second later than the last, as a kernel's coarse clock may give two writes
    // close together the same time.
    auto written = [&](const std::optional<Transcript>& t) {
        // With no file yet, the present time is the base for the next write.
        const auto before = fs::exists(s.file()) ? fs::last_write_time(s.file()) : fs::file_time_type::clock::now();
        // A failed ASSERT returns from this lambda only: the failure is recorded, but the test
        // goes on.
        if (t) ASSERT_TRUE(t->save(s.file()));
        else fs::remove(s.file());
        if (t) fs::last_write_time(s.file(), before + 1s);
    };

    Transcript plain = three_chapters();
    plain.chapters.clear();
    written(plain);
    page.advance(2s);
    // The summary line is a p.hint as well, so the one about chapters is taken from the end.
    EXPECT_EQ(page.all("p.hint").back().text(), "None: the take is too short, or says too little, for chapters.");
    EXPECT_NE(page.text(".transcript-text").find("Line 0."), std::string::npos);

    written(three_chapters());
    page.advance(1s);
    EXPECT_FALSE(page.exists("ol.chapters")) << "looked at every 2 s";
    page.advance(1s);
    EXPECT_EQ(texts(page.all(".chapter-at")), (std::vector<std::string>{"0:00", "2:10", "4:10"}));
    EXPECT_EQ(page.all("ol.chapters input")[1].value(), "Middle");

    // A removed file has no time, which differs from the time last seen, so removal counts as a
    // new version.
    written(std::nullopt);
    page.advance(2s);
    EXPECT_TRUE(page.exists("button.primary.wide"));
    EXPECT_FALSE(page.exists(".transcript-text"));
}

TEST(TranscriptPanel, CopyPutsTheTextOnTheClipboard) {
    Screen s;
    ASSERT_TRUE(three_chapters().save(s.file()));
    auto& page = s.open();
    page.click(page.find_text("button", "Copy text"));
    EXPECT_EQ(page.clipboard(), three_chapters().text());
    // The label follows what the clipboard reported, not the click.
    EXPECT_TRUE(page.find_text("button", "Copied \u2713"));

    // A second page, so that the first one's "Copied" label can't carry over.
    Screen failing;
    ASSERT_TRUE(three_chapters().save(failing.file()));
    auto& other = failing.open();
    other.set_clipboard_fails(true);
    other.click(other.find_text("button", "Copy text"));
    EXPECT_TRUE(other.find_text("button", "Copy text"));
    EXPECT_FALSE(other.clipboard());
}

TEST(TranscriptPanel, NamingReadsTheFileAgainOrShowsTheFailure) {
    Screen s;
    ASSERT_TRUE(three_chapters().save(s.file()));
    HeldJob job;
    auto& page = s.open(job.jobs());
    page.click(page.find_text("button", "Name with AI"));
    EXPECT_TRUE(page.find_text("p.hint", "Naming the chapters\u2026"));
    EXPECT_TRUE(page.find_text("button", "Name with AI").disabled());
    // HeldJob's naming writes nothing and returns no titles, so the test saves the named version
    // itself while the job is held. The panel doesn't follow the file while it is naming, so the
    // new title must come from the read made after the job succeeds.
    Transcript named = three_chapters();
    named.chapters[1].title = "Named by zuro";
    ASSERT_TRUE(named.save(s.file()));
    job.finish();
    ASSERT_TRUE(s.poll_until([&] { return !page.find_text("p.hint", "Naming the chapters\u2026"); }));
    EXPECT_EQ(page.all("ol.chapters input")[1].value(), "Named by zuro");
    EXPECT_FALSE(page.exists("p.error"));

    Screen f;
    ASSERT_TRUE(three_chapters().save(f.file()));
    // transcribe stays empty because this page starts no transcription; calling an empty
    // std::function would throw.
    auto failing = std::make_shared<const Jobs>(Jobs{
        .transcribe = {},
        .name_chapters = [](const fs::path&) -> transcribing::Outcome<std::vector<Chapter>> {
            return std::unexpected(std::string("zuro gave 2 titles for 3 chapters"));
        },
    });
    auto& other = f.open(failing);
    other.click(other.find_text("button", "Name with AI"));
    ASSERT_TRUE(f.poll_until([&] { return other.exists("p.error"); }));
    // An error the job returns is shown as it is; only one it throws gets a prefix.
    EXPECT_EQ(other.text("p.error"), "zuro gave 2 titles for 3 chapters");
}

TEST(TranscriptPanel, HostileTextShowsLiterally) {
    Screen s;
    Transcript t = three_chapters();
    t.segments = {{0, 2, "<img src=x onerror=alert(1)>"}};
    t.chapters = {{0, "<b>bold</b>"}};
    ASSERT_TRUE(t.save(s.file()));
    auto& page = s.open();
    // Parsed as markup, this would leave an img element and no text.
    EXPECT_EQ(page.text(".transcript-text"), "<img src=x onerror=alert(1)>");
    EXPECT_FALSE(page.exists("img"));
    EXPECT_FALSE(page.exists("b"));
    EXPECT_EQ(page.find("ol.chapters input").value(), "<b>bold</b>");
    // Words are split at white space only: "<img", "src=x" and "onerror=alert(1)>" make 3.
    EXPECT_EQ(page.text("section > p.hint"), "3 words \u00B7 EN");
}

TEST(TranscriptPanel, TheSummaryCountsWordsNamesTheLanguageAndTheGuest) {
    Transcript t;
    t.language = "pt-br";
    // The no-break space in the second text parts words too. Its literal is split in two because
    // the b of "bem?" would otherwise be read as another digit of the \xA0 escape.
    t.segments = {{0, 1, "Ol\xC3\xA1 mundo", Speaker::You}, {1, 2, "tudo\xC2\xA0" "bem?", Speaker::Guest}};
    EXPECT_EQ(summary(t), "6 words \u00B7 PT-BR \u00B7 You and a guest") << "You: Olá mundo / Guest: tudo bem?";
    t.language.clear();
    // Without a guest the labels are gone from the text, which leaves the 4 spoken words; an empty
    // language drops its part as well.
    t.segments[1].speaker = Speaker::You;
    EXPECT_EQ(summary(t), "4 words");
}

TEST(TranscriptPanel, AJobThatThrowsEndsAsAFailure) {
    Screen s;
    auto throwing = std::make_shared<const Jobs>(Jobs{
        .transcribe = [](const fs::path&, quillora_transcribe::Progress&,
                         const std::atomic<bool>&) -> transcribing::Outcome<Transcript> {
            // Thrown on the job's own thread, where detached() catches it and passes the text on.
            // Uncaught, it would end the whole program.
            throw std::runtime_error("out of memory");
        },
        .name_chapters = {},
    });
    auto& page = s.open(throwing);
    page.click("button.primary.wide");
    ASSERT_TRUE(s.poll_until([&] { return page.exists("p.error"); }));
    EXPECT_EQ(page.text("p.error"), "The transcription failed: out of memory");
}
