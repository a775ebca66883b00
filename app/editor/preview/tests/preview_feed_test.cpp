/*
 * Checks what the editor's feeding hooks send to the preview page: the player, the track, the
 * music with its duck plan, and the files served for them. A Fixture writes a take's files and
 * mounts a small component that calls the hooks; a test then changes the document or a signal and
 * reads the scripts the page was sent, its text or its answers to requests. After each change the
 * page has to settle before anything is checked, because part of the work, such as building the
 * track, is done off the UI thread.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <regex>

#include "app/editor/preview/preview_feed.h"
#include "app/editor/preview/track_builder.h"
#include "app/editor/tests/take_fixture.h"
#include "desktop_kit/services/media.h"
#include "ui/page.h"
#include "ui/ui.h"

using namespace editor_test;
using namespace quillora::editor;
using quillora_core::blanks::Loudness;
using quillora_core::events::EventLog;

namespace {

// The signals and the document share their state with the Fixture's own, so a value a test sets
// there reaches the mounted component.
struct FeedProps {
    std::filesystem::path folder;
    Doc doc;
    ui::Signal<Measure> measure;
    ui::Signal<bool> in_app;
    Measurer measurer;
    std::shared_ptr<const EventLog> log;
};

// The editor screen's feeding hooks, in the screen's order, and the picture it shows.
ui::Node Feed(const FeedProps& p) {
    auto picture = use_served_media(p.folder, p.doc, p.measure, p.in_app, p.measurer);
    use_preview_track(p.doc, ui::use_signal(p.log));
    return ui::p(ui::cls("picture"), picture.read() ? picture.read()->first : std::string("none"));
}

// Values 40 to 79 of 200 are loud. The ducking test expects them as the span 2.0 to 4.0 s, which
// makes a value 0.05 s long and the whole 10 s, the length of the take with the song.
Loudness speech() {
    Loudness l;
    for (int i = 0; i < 200; ++i) l.db.push_back(i >= 40 && i < 80 ? -20.0f : -70.0f);
    return l;
}

// The page is declared last and so destroyed first, while the document, the take and the counter
// its hooks use still exist. The measurer keeps the Fixture's address, so a Fixture must not be
// moved.
struct Fixture {
    Take take;
    Doc doc;
    ui::Signal<Measure> measure{measure_state::NotMeasured{}};
    ui::Signal<bool> in_app{false};
    int measured = 0;
    std::unique_ptr<ui::Page> page;

    explicit Fixture(const Project& p, Measure first = measure_state::NotMeasured{}) : take(p), doc(take.open()) {
        measure.set(std::move(first));
        test_support::write_text(take.folder / "music-1.mp3", std::string(3000, 's'));
        test_support::write_text(take.folder / "a.png", "picture a");
        test_support::write_text(take.folder / "b.png", "picture b");
        // Answers at once with the same loudness and counts its calls, so a test can tell whether
        // a measurement was started, and how often.
        Measurer measurer = [this](const std::filesystem::path&) -> quillora_export::Result<std::optional<Loudness>> {
            ++measured;
            return std::optional<Loudness>(speech());
        };
        // Mounted after the files are written and the first measure is set, since the hooks see
        // both as soon as they run.
        page = std::make_unique<ui::Page>(ui::component(
            Feed, FeedProps{take.folder.path, doc, measure, in_app, measurer, std::make_shared<const EventLog>()}));
    }
    // Keeps the order in which the scripts were sent, so the last element is the latest.
    std::vector<std::string> scripts(std::string_view part) const {
        std::vector<std::string> out;
        for (const auto& s : page->scripts())
            if (s.text.find(part) != std::string::npos) out.push_back(s.text);
        return out;
    }
    // At least one music script must have been sent, as back() needs a list that isn't empty.
    std::string last_music() const { return scripts("window.tw && window.tw.setMusic(").back(); }
};

// The numbers come back in the music script as at 1, until 6, from 2, volume 0.5 and both fades 1.
Project with_song() {
    Project p = sample_project(10);
    p.music = {{"music-1.mp3", "Song", 1, 6, 2, 0.5f, 1}};
    return p;
}

using Music = quillora_core::music::Music;

}  // namespace

TEST(PreviewFeed, LoadsThePlayerOnceThenSendsTrackAndMusic) {
    Fixture f(with_song());
    const auto& all = f.page->scripts();
    ASSERT_GE(all.size(), 3u);
    // The player has to come first: the later scripts begin with "window.tw &&" and do nothing
    // while window.tw isn't there.
    EXPECT_EQ(all[0].text, std::string(player_script));
    EXPECT_EQ(all[1].text.rfind("window.tw && window.tw.setMusic(", 0), 0u);
    // The track is built off the UI thread; no empty one goes ahead of it.
    EXPECT_EQ(all[2].text, "window.tw && window.tw.setTrack(" + full_track_text(f.doc.project.peek(), {}) + ", 1)");
    const std::string music = f.last_music();
    std::smatch m;
    // The address is a loopback one with 32 hex digits in place of the song's name, and the
    // closing null means there is no duck plan.
    ASSERT_TRUE(std::regex_match(music, m, std::regex(
        R"re(window\.tw && window\.tw\.setMusic\(\[\{"at":1\.0,"fade_in":1\.0,"fade_out":1\.0,"from":2\.0,"index":0,"until":6\.0,"url":"(http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}\.mp3)","volume":0\.5\}\], null\))re")))
        << music;

    // A song's volume sends the music again but not the track; padding sends the track once.
    f.doc.change([](Project& p) { p.music[0].volume = 0.25f; });
    f.page->settle();
    EXPECT_EQ(f.scripts("window.tw && window.tw.setTrack(").size(), 1u);
    EXPECT_NE(f.last_music().find("\"volume\":0.25"), std::string::npos);
    f.doc.change([](Project& p) { p.style.padding = 0.1f; });
    f.page->settle();
    EXPECT_EQ(f.scripts("window.tw && window.tw.setTrack(").size(), 2u);
    // The first 200 characters stand for the whole player; a second match would mean that a change
    // had loaded it again.
    EXPECT_EQ(f.scripts(std::string(player_script).substr(0, 200)).size(), 1u);
}

TEST(PreviewFeed, ALargeTrackIsFetchedByItsNumberAndOnlyTheLatestIsAnswered) {
    Fixture f(sample_project(600));
    const std::string first = full_track_text(f.doc.project.peek(), {});
    // Makes sure that 600 s is long enough: a track within the limit would go in the script by
    // setTrack, and the checks below would not apply.
    ASSERT_GT(first.size(), inline_track_limit);
    // The script carries the track's head, everything but its frames, so the page can lay out the
    // stage before the frames come.
    const std::string head = track_head(first);
    ASSERT_EQ(f.scripts("window.tw && window.tw.").back(), "window.tw && window.tw.fetchTrack(1, " + head + ")");
    nlohmann::json headless = nlohmann::json::parse(first);
    // Without frames in the full track, comparing it with its head would prove nothing.
    ASSERT_FALSE(headless["frames"].empty());
    headless["frames"] = nlohmann::json::array();
    EXPECT_EQ(nlohmann::json::parse(head), headless);
    EXPECT_LT(head.size(), inline_track_limit / 10);
    EXPECT_EQ(track_head("not a track"), "null");
    struct Case {
        const char* path;
        // Only the number last sent is answered: 0 and 2 don't name the current track, "1x" isn't
        // wholly a number, and the last path has none.
        int status;
    } asked[] = {{"/track/1", 200}, {"/track/0", 404}, {"/track/2", 404}, {"/track/1x", 404}, {"/track/", 404}};
    // Every answer may be read across origins, by the page's worker through the loopback bridge:
    // a refusal it couldn't read would look like a program it can't reach.
    const std::pair<std::string, std::string> across{"Access-Control-Allow-Origin", "*"};
    for (const auto& c : asked) {
        SCOPED_TRACE(c.path);
        auto answer = f.page->request(c.path);
        EXPECT_EQ(answer.status, c.status);
        // Compared inside EXPECT_TRUE, so a failure doesn't print two texts that are each longer
        // than the inline limit.
        if (c.status == 200) EXPECT_TRUE(answer.body == first);
        EXPECT_NE(std::find(answer.headers.begin(), answer.headers.end(), across), answer.headers.end());
    }

    // A later track takes the next number; the earlier one is no longer answered.
    f.doc.change([](Project& p) { p.style.padding = 0.1f; });
    f.page->settle();
    EXPECT_EQ(f.scripts("window.tw && window.tw.fetchTrack(").back(),
              "window.tw && window.tw.fetchTrack(2, " + track_head(full_track_text(f.doc.project.peek(), {})) + ")");
    EXPECT_EQ(f.page->request("/track/1").status, 404);
    auto latest = f.page->request("/track/2");
    EXPECT_EQ(latest.status, 200);
    EXPECT_TRUE(latest.body == full_track_text(f.doc.project.peek(), {}));
    EXPECT_TRUE(f.scripts("window.tw && window.tw.setTrack(").empty()) << "no large track goes in a script";
}

TEST(PreviewFeed, DuckingMeasuresFirstThenSendsItsPlan) {
    Fixture f(with_song());
    EXPECT_EQ(f.measured, 0);  // nothing asks for it yet
    f.doc.change([](Project& p) { p.duck = 0.3f; });
    f.page->settle();
    EXPECT_EQ(f.measured, 1);
    auto plans = f.scripts("window.tw && window.tw.setMusic(");
    // Sent while measuring with no duck plan, then with one.
    EXPECT_TRUE(std::any_of(plans.begin(), plans.end() - 1, [](auto& s) { return s.ends_with(", null)"); }));
    // The level is the project's duck value, and the span is the loud stretch of speech().
    EXPECT_TRUE(f.last_music().ends_with(R"(, {"level":0.3,"ramp":0.3,"spans":[[2.0,4.0]]}))")) << f.last_music();
    EXPECT_TRUE(std::holds_alternative<measure_state::Measured>(f.measure.peek()));
    f.doc.change([](Project& p) { p.duck.reset(); });
    f.page->settle();
    EXPECT_TRUE(f.last_music().ends_with(", null)"));
}

// Failed is in place before the page is mounted, so neither the mounting nor a later change to the
// project may call the measurer.
TEST(PreviewFeed, AFailedMeasurementIsNotRetriedByItself) {
    Fixture f(with_song(), measure_state::Failed{"Reading the sound failed: no"});
    f.doc.change([](Project& p) { p.denoise = 0.5f; });
    f.page->settle();
    EXPECT_EQ(f.measured, 0);
}

TEST(PreviewFeed, InAppPathsAfterTheFlag) {
    Fixture f(with_song());
    // Set after the first music went out with loopback addresses, so the hook has to send the list
    // again with paths of the page's own.
    f.in_app.set(true);
    f.page->settle();
    EXPECT_TRUE(std::regex_search(f.last_music(), std::regex(R"("url":"/media/[0-9a-f]{32}\.mp3")"))) << f.last_music();
    // The page's own scheme answers it from the media server.
    std::smatch m;
    const std::string music = f.last_music();
    ASSERT_TRUE(std::regex_search(music, m, std::regex(R"(/media/[0-9a-f]{32}\.mp3)")));
    auto answer = f.page->request(m.str());
    // 206 is HTTP's Partial Content; the one part here holds all 3000 bytes that the Fixture
    // wrote.
    EXPECT_EQ(answer.status, 206);
    EXPECT_EQ(answer.body, std::string(3000, 's'));
}

TEST(PreviewFeed, PicturesAreServedAndWithdrawn) {
    Fixture f(with_song());
    EXPECT_EQ(f.page->text("p.picture"), "none");
    f.doc.change([](Project& p) { p.style.background = quillora_core::project::Image{"a.png"}; });
    f.page->settle();
    EXPECT_EQ(f.page->text("p.picture"), "a.png");
    // The served picture's URL, found among the registered files.
    std::string a_url;
    // The token in the address isn't known beforehand, so the file is looked up by its name among
    // those the server holds.
    for (auto& [token, served] : desktop_kit::media::server()->files)
        if (served.path.filename() == "a.png") a_url = "/media/" + token + ".png";
    ASSERT_FALSE(a_url.empty());
    EXPECT_EQ(f.page->request(a_url).body, "picture a");
    f.doc.change([](Project& p) { p.style.background = quillora_core::project::Image{"b.png"}; });
    f.page->settle();
    EXPECT_EQ(f.page->text("p.picture"), "b.png");
    // Once another picture takes its place, the old address must stop working, though a.png is
    // still in the take folder.
    EXPECT_EQ(f.page->request(a_url).status, 404);
    std::string b_url;
    for (auto& [token, served] : desktop_kit::media::server()->files)
        if (served.path.filename() == "b.png") b_url = "/media/" + token + ".png";
    EXPECT_EQ(f.page->request(b_url).body, "picture b");
    // A colour needs no file, so the last picture is withdrawn and none takes its place.
    f.doc.change([](Project& p) { p.style.background = quillora_core::project::Color{"#18181b"}; });
    f.page->settle();
    EXPECT_EQ(f.page->text("p.picture"), "none");
    EXPECT_EQ(f.page->request(b_url).status, 404);
}

TEST(PreviewFeed, SongsStayListedAndHostileNamesAreNotShared) {
    Project p = with_song();
    p.music.push_back(Music{"../x.mp3", "Up", 6, 7, 0, 1, 0});
    p.music.push_back(Music{"/etc/passwd", "Abs", 7, 8, 0, 1, 0});
    // The length is given because a plain literal would end at the NUL; the name has 7 characters
    // with it.
    p.music.push_back(Music{std::string("a\0b.mp3", 7), "Nul", 8, 9, 0, 1, 0});
    p.music.push_back(Music{"gone.mp3", "Gone", 9, 10, 0, 1, 0});
    Fixture f(p);
    const std::string music = f.last_music();
    // An index is the song's place in the project's list, not among those sent: leaving out 1 to 3
    // keeps the last song at 4.
    EXPECT_NE(music.find("\"index\":0"), std::string::npos);
    EXPECT_EQ(music.find("\"index\":1"), std::string::npos);
    EXPECT_EQ(music.find("\"index\":2"), std::string::npos);
    EXPECT_EQ(music.find("\"index\":3"), std::string::npos);
    // A deleted song is still listed; its requests answer 404, so it stays silent.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(music, m, std::regex(R"re("index":4,"until":10\.0,"url":"http://127\.0\.0\.1:[0-9]+(/[0-9a-f]{32}\.mp3)")re")));
    // The pattern captures the path without its host, so that the page can be asked for it under
    // /media.
    EXPECT_EQ(f.page->request("/media" + m[1].str()).status, 404);
    // Looks in the server's own list too, since a file could be registered without its address
    // being sent to the page.
    for (auto& [token, served] : desktop_kit::media::server()->files) {
        EXPECT_NE(served.path.filename(), "x.mp3");
        EXPECT_NE(served.path.filename(), "passwd");
        EXPECT_NE(served.path.filename(), "b.mp3");
    }
    // It has no slash but still names the parent folder, so looking for separators alone would not
    // refuse it.
    EXPECT_FALSE(plain_name(".."));
    EXPECT_FALSE(plain_name(""));
    EXPECT_TRUE(plain_name("music-1.mp3"));
}
