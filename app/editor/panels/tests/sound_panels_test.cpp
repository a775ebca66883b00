// The music, pauses and noise panels: in the editor screen of a take made with ffmpeg (real
// measuring), and alone on a measurement signal the test sets.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "app/editor/editor.h"
#include "app/editor/panels/blanks_panel.h"
#include "app/editor/panels/music_panel.h"
#include "app/editor/panels/noise_panel.h"
#include "app/editor/tests/media_folder.h"
#include "app/editor/tests/take_fixture.h"
#include "app/shell/settings.h"
#include "base/files.h"
#include "base/testing/temp_folder.h"
#include "ui/page.h"

using namespace quillora::editor;
using namespace measure_state;
using editor_test::media;
using quillora::settings::Settings;
using quillora_core::blanks::BlankParams;
using quillora_core::blanks::Cut;
using quillora_core::music::Music;
using test_support::ScopedEnv;
using test_support::TempFolder;
namespace fs = std::filesystem;

namespace {

// Everything not set here keeps its default, so each test adds only the cuts, music or effects it
// is about.
Project take_of(double duration) {
    Project p;
    p.duration = duration;
    p.width = 1280;
    p.height = 720;
    return p;
}

// The volume and fade are fixed, so the panel must show them as 80% and 1.0 s. Panels tested alone
// never get a song file by this name; the test that changes the song copies one in.
Music song(double start, double end, std::string name = "Theme") {
    Music m;
    m.file = "theme.mp3";
    m.name = std::move(name);
    m.start = start;
    m.end = end;
    m.volume = 0.8f;
    m.fade = 1;
    return m;
}

// The editor screen of a take whose "screen.mov" is one of the made recordings.
struct Screen {
    // Member order matters. The folder comes before the variables that point into it, and the page
    // comes last so that it is torn down first.
    TempFolder config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path.string()};
    ScopedEnv library{"ORVANDEL_LIBRARY", (config / "library").string()};
    ScopedEnv gateway{"QUILLORA_GATEWAY_URL", "http://127.0.0.1:9"};
    TempFolder take;
    ui::Signal<Settings> settings{Settings{}};
    std::unique_ptr<ui::Page> page;

    // A constructor can't use ASSERT, so a failed save is only recorded, while a failed copy
    // throws and ends the test. The recording is real media, so the editor can measure it.
    explicit Screen(const Project& project, const char* recording = "tone.mov") {
        EXPECT_TRUE(project.save(file()));
        fs::copy_file(media() / recording, take / "screen.mov");
    }
    fs::path file() const { return take / "project.json"; }
    Project saved() const { return Project::load(file()).value_or(Project{}); }
    // The raw text lets a test check that a key is missing from the file, which a loaded Project
    // can't tell from one stored as empty.
    std::string json() const { return test_support::read_text(file()); }
    // Settling also waits for a measurement that opening sets off, so its results can be checked
    // straight after this returns. Files the editor should find have to be in the folder before
    // the call.
    ui::Page& open() {
        page = std::make_unique<ui::Page>(ui::provide(settings, ui::component(Editor, EditorProps{take.path})));
        page->settle();
        return *page;
    }
    ui::Page* operator->() { return page.get(); }
    // Ticks or clears the box labelled `text`.
    void check(const std::string& text, bool on) { page->check(box(text), on); }
    ui::PageElement box(const std::string& text) {
        for (auto& l : page->all("label.check"))
            if (l.text() == text) return l.find("input");
        // The failure is recorded and an element that matches nothing is returned, since a
        // function with a result can't use ASSERT.
        ADD_FAILURE() << "no box " << text;
        return page->find("no-such-box");
    }
};

// Takes the page as an argument so that it serves both the full editor screen and a panel on its
// own.
ui::PageElement slider(ui::Page& page, const std::string& name) {
    for (auto& field : page.all("label.field"))
        if (field.find(".row span").text() == name) return field.find("input");
    ADD_FAILURE() << "no slider " << name;
    return page.find("no-such-slider");
}

// A missing slider gives a text instead of a failure, so a test can also expect the slider to be
// gone.
std::string shown(ui::Page& page, const std::string& name) {
    for (auto& field : page.all("label.field"))
        if (field.find(".row span").text() == name) return field.find(".value").text();
    return "(no slider " + name + ")";
}

// The slider is looked up a second time for the release, because the move before it may have
// redrawn the panel.
void drag(ui::Page& page, const std::string& name, const std::string& value) {
    page.input(slider(page, name), value);
    page.change(slider(page, name), value);
}

// A panel alone, on a measurement the test sets.
struct Alone {
    // The document is opened from the take, so the take has to come first. The page is last, so it
    // goes before the document and signals that its panel uses.
    editor_test::Take take;
    Doc doc;
    ui::Signal<Measure> measure{Measure{NotMeasured{}}};
    ui::Signal<std::optional<size_t>> selection{std::optional<size_t>(0)};
    std::unique_ptr<ui::Page> page;
    explicit Alone(const Project& p) : take(p), doc(take.open()) {}
    // Draws the panel for piece `i`, while the selection signal stays at 0 whatever `i` is.
    ui::Page& music(size_t i = 0) {
        page = std::make_unique<ui::Page>(
            ui::component(panels::MusicPanel, {take.folder.path, doc, selection, measure, i}));
        return *page;
    }
    ui::Page& blanks() {
        page = std::make_unique<ui::Page>(ui::component(panels::BlanksPanel, {take.folder.path, doc, measure}));
        return *page;
    }
    ui::Page& noise() {
        page = std::make_unique<ui::Page>(ui::component(panels::NoisePanel, {doc, measure}));
        return *page;
    }
    // Plays the part of the editor's measuring by putting a state straight into the signal. A
    // panel has to be on the page already, since the redraw is waited for here.
    void set(Measure m) {
        measure.set(std::move(m));
        page->settle();
    }
};

}  // namespace

TEST(MusicPanel, HintsClocksAndSliderEnds) {
    Project p = take_of(120);
    // The first piece runs 14.5 − 2 = 12.5 s. Its end at 14.5 is the limit for the second, and the
    // third starts on a fraction to show how clocks are shortened.
    p.music = {song(2, 14.5), song(20, 30, "Other"), song(75.9, 90)};
    p.music[1].from = 900;
    Alone a(p);
    auto& page = a.music(0);
    EXPECT_EQ(page.text("h2"), "Music 1");
    EXPECT_EQ(page.find("p.hint").text(), "\u266A Theme \u00B7 plays for 12.5 s of the video");
    // The slider reaches 600 s by default. The second piece already starts 900 s into its song, so
    // its slider has to stretch to 900 or it couldn't show the stored value.
    EXPECT_EQ(slider(page, "From the song's").attr("max"), "600");
    EXPECT_EQ(shown(page, "Volume"), "80%");
    EXPECT_EQ(shown(page, "Fade in and out"), "1.0 s");

    // The old page is dropped first. Assigning the new one directly would build it while the old
    // one still existed.
    a.page.reset();
    auto& second = a.music(1);
    EXPECT_EQ(second.text("h2"), "Music 2");
    EXPECT_EQ(slider(second, "From the song's").attr("max"), "900");
    EXPECT_EQ(shown(second, "From the song's"), "15:00");
    // Into the previous piece: held at its end; below start + 0.5: held there.
    drag(second, "Starts at", "5");
    EXPECT_EQ(a.doc.project.peek().music[1].start, 14.5);
    drag(second, "Stops at", "10");
    // The start is now 14.5, so an end of 10 is held at 14.5 + 0.5 = 15. Checking the file as well
    // shows that the release saved it.
    EXPECT_EQ(a.doc.project.peek().music[1].end, 15.0);
    EXPECT_EQ(Project::load(a.take.file)->music[1].end, 15.0);

    a.page.reset();
    auto& third = a.music(2);
    // 75.9 s is one minute and 15.9 s, and the clock drops the fraction.
    EXPECT_EQ(shown(third, "Starts at"), "1:15");
}

TEST(MusicPanel, APieceInCutPausesIsCutFromTheVideo) {
    Project p = take_of(20);
    // The pause settings have to be there for the cuts to count. The cut from 4 to 9 then covers
    // the whole piece from 5 to 8, and none of it is left to hear.
    p.blanks = BlankParams{-45, 1, 0.25};
    p.cuts = {{4, 9, false}};
    p.music = {song(5, 8)};
    Alone a(p);
    EXPECT_EQ(a.music().find("p.hint").text(), "\u266A Theme \u00B7 all of it is cut from the video");
}

TEST(MusicPanel, MeasurementLinesWhileDucking) {
    Project p = take_of(20);
    p.music = {song(2, 10)};
    // With ducking stored the panel shows the "Under the voice" slider, and it reports on the
    // measurement only when that has something to say: there is no error before measuring.
    p.duck = 0.3f;
    Alone a(p);
    auto& page = a.music();
    EXPECT_EQ(shown(page, "Under the voice"), "30%");
    EXPECT_FALSE(page.exists("p.error"));
    a.set(Measuring{});
    EXPECT_EQ(page.find_text("p.hint", "Listening for your voice\u2026").exists(), true);
    a.set(NoSound{});
    EXPECT_TRUE(page.find_text("p.hint", "This recording has no sound, so there's no voice to make room for.").exists());
    // An ordinary failure shows its reason alone. Only a missing ffmpeg adds the help and the "Try
    // again" button, since that can be put right and tried once more.
    a.set(Failed{"Can't measure the sound: ffmpeg failed"});
    EXPECT_EQ(page.text("p.error"), "Can't measure the sound: ffmpeg failed");
    EXPECT_FALSE(page.find_text("button", "Try again").exists());
    EXPECT_FALSE(page.exists(".ffmpeg-help"));
    a.set(FfmpegMissing{"ffmpeg is missing: no network"});
    EXPECT_EQ(page.text("p.error"), "ffmpeg is missing: no network");
    EXPECT_TRUE(page.exists(".ffmpeg-help"));
    // Trying again sets the state back to NotMeasured. No editor is around this panel to start
    // measuring, so the request can be seen just as the panel left it.
    page.click(page.find_text("button", "Try again"));
    EXPECT_TRUE(std::holds_alternative<NotMeasured>(a.measure.peek()));
}

TEST(MusicPanel, DuckingMeasuresTheTakeAndIsOneStep) {
    Project p = take_of(20);
    p.music = {song(2, 10)};
    Screen s(p);
    s.open();
    s->click(".lane.music-lane .music");
    EXPECT_EQ(s->text(".music-panel h2"), "Music 1");
    // One tick both stores the default level of 0.3 and asks for the measurement, which leaves
    // `loudness.json` in the take's folder.
    s.check("Lower the music while I speak", true);
    // The measurement runs on the blocking pool; settle waits for it.
    EXPECT_EQ(s.saved().duck, 0.3f);
    EXPECT_EQ(shown(*s.page, "Under the voice"), "30%");
    EXPECT_TRUE(fs::exists(s.take / "loudness.json"));
    EXPECT_FALSE(s->find_text("p.hint", "Listening for your voice\u2026").exists());
    // A single undo takes the level away, so the measurement that came with the tick added no step
    // of its own.
    s->click(s->find_text("button", "Undo"));
    EXPECT_FALSE(s.saved().duck);
    s->click(s->find_text("button", "Redo"));
    EXPECT_EQ(s.saved().duck, 0.3f);
    s.check("Lower the music while I speak", false);
    // Switched off means that the key is gone from the file, not that a zero is stored.
    EXPECT_EQ(s.json().find("\"duck\""), std::string::npos);
    EXPECT_FALSE(s->exists(".music-panel .ffmpeg-help"));
    EXPECT_EQ(shown(*s.page, "Under the voice"), "(no slider Under the voice)");
}

TEST(MusicPanel, ChangeSongDeleteAndUndo) {
    Project p = take_of(20);
    p.music = {song(2, 10)};
    // A start 12 s into the old song, so that the reset to 0 with the new one can be seen.
    p.music[0].from = 12;
    Screen s(p);
    fs::copy_file(media() / "Theme.mp3", s.take / "theme.mp3");
    TempFolder chosen;
    // The capital extension checks that the copy is filed under a lower-case `.mp3`.
    fs::copy_file(media() / "Theme.mp3", chosen / "Theme.MP3");
    s.open();
    s->click(".lane.music-lane .music");
    auto file_input = s->find(".music-panel label.button input[type=file]");
    ASSERT_TRUE(file_input.exists());
    EXPECT_TRUE(file_input.attr("hidden"));
    EXPECT_EQ(file_input.attr("accept"), "audio/*,.mp3,.m4a,.wav,.aac,.flac");

    // An empty choice is what a cancelled file dialog gives, and it must leave the piece alone.
    s->choose_files(file_input, {});
    EXPECT_EQ(s.saved().music, p.music);

    s->choose_files(file_input, {(chosen / "Theme.MP3").string()});
    Music changed = s.saved().music.at(0);
    EXPECT_TRUE(changed.file.starts_with("music-") && changed.file.ends_with(".mp3")) << changed.file;
    EXPECT_TRUE(fs::exists(s.take / changed.file));
    EXPECT_EQ(changed.name, "Theme");
    // The place in the song belonged to the old one and starts over. The times in the video, the
    // volume and the fade belong to the piece and stay.
    EXPECT_EQ(changed.from, 0);
    EXPECT_EQ((std::tuple{changed.start, changed.end, changed.volume, changed.fade}),
              (std::tuple{2.0, 10.0, 0.8f, 1.0}));

    // A copy into a take folder that has gone fails with the reason; the piece stays.
    const auto before = s.saved();
    // Moving the folder aside makes the copy fail. It is moved back before the checks, because
    // saved() reads from the old path.
    const fs::path moved = s.take.path.string() + "-gone";
    fs::rename(s.take.path, moved);
    s->choose_files(s->find(".music-panel label.button input"), {(chosen / "Theme.MP3").string()});
    fs::rename(moved, s.take.path);
    EXPECT_TRUE(s->text(".canvas > p.error").starts_with("Can't use that song: ")) << s->text(".canvas > p.error");
    EXPECT_EQ(s.saved(), before);

    s->click(s->find_text(".music-panel button", "Delete"));
    EXPECT_TRUE(s.saved().music.empty());
    EXPECT_FALSE(s->exists(".music-panel"));
    // The song file outlives the deleted piece, so the undo below brings back a piece that still
    // has its file.
    EXPECT_TRUE(fs::exists(s.take / changed.file));
    s->click(s->find_text("button", "Undo"));
    EXPECT_EQ(s.saved().music.size(), 1u);
    EXPECT_FALSE(s->exists(".music-panel"));
    EXPECT_EQ(s->text(".inspector h2"), "Style");
}

TEST(BlanksPanel, TickingMeasuresThenCutsInOneStep) {
    Screen s(take_of(20));
    s.open();
    EXPECT_EQ(s->text(".blanks h2"), "Blanks");
    EXPECT_FALSE(s.box("Cut the pauses").checked());
    // The box asks; the measurement runs on the blocking pool and its result is applied.
    s->check(s.box("Cut the pauses"), true);
    const Project p = s.saved();
    ASSERT_EQ(p.cuts.size(), 2u);
    // The cuts come from real sound, so their edges are checked to within 0.1 s and not exactly.
    EXPECT_NEAR(p.cuts[0].start, 5.25, 0.1);
    EXPECT_NEAR(p.cuts[0].end, 7.75, 0.1);
    EXPECT_NEAR(p.cuts[1].start, 12.25, 0.1);
    EXPECT_NEAR(p.cuts[1].end, 13.75, 0.1);
    EXPECT_EQ(p.blanks, (BlankParams{-45, 1.0, 0.25}));
    EXPECT_TRUE(s.box("Cut the pauses").checked());
    // The cuts last about 2.5 s and 1.5 s, together 4, which takes the 20 s recording to 0:16.
    EXPECT_EQ(s->find(".blanks p.hint").text(),
              "2 cuts \u00B7 0:20 \u2192 0:16. The hatched stretches on the timeline are cut; click one to keep it.");
    EXPECT_EQ(shown(*s.page, "Silence below"), "-45 dB");
    EXPECT_EQ(shown(*s.page, "Pauses longer than"), "1.0 s");
    EXPECT_TRUE(fs::exists(s.take / "loudness.json"));
    // One undo removes the settings and the cuts together, though the cuts only came once the
    // measurement was done.
    s->click(s->find_text("button", "Undo"));
    EXPECT_FALSE(s.saved().blanks);
    EXPECT_TRUE(s.saved().cuts.empty());
}

TEST(BlanksPanel, MeasuringShowsTheBoxDisabledAndUnchecked) {
    Project p = take_of(20);
    Alone a(p);
    auto& page = a.blanks();
    // While the sound is being measured the box is locked, and it stays unticked because the
    // project has no pause settings yet.
    a.set(Measuring{});
    EXPECT_EQ(page.text("p.hint"), "Listening to the recording\u2026");
    EXPECT_TRUE(page.find("input[type=checkbox]").disabled());
    EXPECT_FALSE(page.find("input[type=checkbox]").checked());
    a.set(NoSound{});
    EXPECT_EQ(page.text("p.hint"), "This recording has no sound, so there are no pauses to find.");
    EXPECT_TRUE(page.find("input[type=checkbox]").disabled());
    a.set(Failed{"Can't measure the sound: broken"});
    EXPECT_EQ(page.text("p.error"), "Can't measure the sound: broken");
    EXPECT_FALSE(page.find_text("button", "Try again").exists());
    // A failure unlocks the box, unlike a recording without sound, where there is nothing to try
    // again.
    EXPECT_FALSE(page.find("input[type=checkbox]").disabled());
    a.set(FfmpegMissing{"ffmpeg is missing: offline"});
    EXPECT_TRUE(page.exists(".ffmpeg-help"));
    EXPECT_TRUE(page.find_text("button", "Try again").exists());
}

TEST(BlanksPanel, CachedLoudnessCutsAtOnceAndSlidersRedetect) {
    Screen s(take_of(20));
    s.open();
    s->check(s.box("Cut the pauses"), true);  // measures and caches "loudness.json"
    s->check(s.box("Cut the pauses"), false);
    EXPECT_FALSE(s.saved().blanks);
    EXPECT_EQ(s.saved().cuts.size(), 2u);  // kept for when cutting is back on

    // A fresh screen starts measured from the cache: ticking cuts at once.
    Screen again(take_of(20));
    // The copy has to be there before open(), so that the screen starts out measured and the tick
    // needs no wait.
    fs::copy_file(s.take / "loudness.json", again.take / "loudness.json");
    again.open();
    again->check(again.box("Cut the pauses"), true);
    EXPECT_EQ(again.saved().cuts.size(), 2u);

    // Keep one, untick, tick: defaults again, the kept pause still kept.
    again->click(".lane.cuts .cut");
    ASSERT_TRUE(again.saved().cuts[0].keep);
    drag(*again.page, "Silence below", "-30");
    EXPECT_EQ(again.saved().blanks->threshold_db, -30);
    again->check(again.box("Cut the pauses"), false);
    again->check(again.box("Cut the pauses"), true);
    // Ticking again starts from the default settings and not from the −30 dragged in before.
    EXPECT_EQ(again.saved().blanks, (BlankParams{-45, 1.0, 0.25}));
    EXPECT_TRUE(again.saved().cuts[0].keep);
    // Two pauses are found but one is kept, so the summary counts a single cut.
    EXPECT_EQ(again->find(".blanks p.hint").text().substr(0, 5), "1 cut");

    // One drag is one step; undo puts back threshold and cuts.
    const Project before = again.saved();
    again->input(slider(*again.page, "Silence below"), "-40");
    again->input(slider(*again.page, "Silence below"), "-30");
    again->change(slider(*again.page, "Silence below"), "-30");
    EXPECT_EQ(again.saved().blanks->threshold_db, -30);
    again->click(again->find_text("button", "Undo"));
    EXPECT_EQ(again.saved(), before);
}

TEST(BlanksPanel, SummaryLeavesOutCutsAndRemovedClipsNotTheSpeed) {
    Project p = take_of(125);
    p.blanks = BlankParams{-45, 1, 0.25};
    // 125 s less two cuts of 10 s and a removed clip of 10 s is 95 s, or 1:35. The pause at 60–62
    // is marked as kept, so it is neither counted nor taken off.
    p.cuts = {{10, 20, false}, {40, 50, false}, {60, 62, true}};
    p.removed = {{100, 110}};
    for (double speed : {1.0, 2.0}) {
        p.speed = speed;
        EXPECT_EQ(panels::blanks_summary(p),
                  "2 cuts \u00B7 2:05 \u2192 1:35. The hatched stretches on the timeline are cut; click one to keep it.");
    }
    // One cut is singular, while none takes the plural.
    p.cuts.resize(1);
    EXPECT_TRUE(panels::blanks_summary(p).starts_with("1 cut \u00B7"));
    p.cuts.clear();
    EXPECT_TRUE(panels::blanks_summary(p).starts_with("0 cuts \u00B7"));
}

TEST(BlanksPanel, OpeningMeasuresAndKeepsOrFindsCuts) {
    // Settings and cuts but no "loudness.json": measured, cuts untouched.
    Project with_cuts = take_of(20);
    with_cuts.blanks = BlankParams{-45, 1, 0.25};
    // This cut matches neither of the pauses found in the recording, so it would disappear if
    // opening the take looked for cuts again.
    with_cuts.cuts = {{1, 2, false}};
    Screen s(with_cuts);
    s.open();
    EXPECT_TRUE(fs::exists(s.take / "loudness.json"));
    EXPECT_EQ(s.saved().cuts, with_cuts.cuts);

    // Ducking, settings, no cuts: whoever measures first, the cuts are found.
    Project no_cuts = take_of(20);
    no_cuts.blanks = BlankParams{-45, 1, 0.25};
    // Ducking and the pauses both need the measurement. The cuts must be found even if it wasn't
    // the pauses panel that asked for it.
    no_cuts.duck = 0.3f;
    Screen t(no_cuts);
    t.open();
    EXPECT_EQ(t.saved().cuts.size(), 2u);
}

TEST(BlanksPanel, NoSoundDisablesAndKeepsStoredCuts) {
    Project p = take_of(20);
    // The recording has no sound to find this cut in, so it can only come through if the stored
    // list is left alone.
    p.cuts = {{1, 2, false}};
    p.denoise = 0.5f;  // asks the screen to measure
    Screen s(p, "silent.mov");
    s.open();
    EXPECT_TRUE(s.box("Cut the pauses").disabled());
    EXPECT_TRUE(s->find_text(".blanks p.hint", "This recording has no sound, so there are no pauses to find.").exists());
    EXPECT_TRUE(s.box("Reduce background noise").disabled());
    EXPECT_TRUE(s->find_text(".noise p.hint", "This recording has no sound, so there's no noise to take out.").exists());
    EXPECT_EQ(s.saved().cuts, p.cuts);
    EXPECT_EQ(s.saved().denoise, 0.5f);
    // There is nothing to cache for a recording without sound, so no file is left behind.
    EXPECT_FALSE(fs::exists(s.take / "loudness.json"));
}

TEST(NoisePanel, StrengthNames) {
    struct Case {
        float strength;
        const char* name;
    };
    // The names change at 0.34 and 0.67, and each limit belongs to the stronger name: 0.3399 is
    // still Light while 0.34 is Medium.
    for (auto c : {Case{0, "Light"}, Case{0.3f, "Light"}, Case{0.3399f, "Light"}, Case{0.34f, "Medium"},
                   Case{0.35f, "Medium"}, Case{0.5f, "Medium"}, Case{0.67f, "Strong"}, Case{0.7f, "Strong"},
                   Case{1, "Strong"}})
        EXPECT_EQ(panels::strength_name(c.strength), c.name) << c.strength;
}

TEST(NoisePanel, TickDragUntick) {
    // The measurement stays at NotMeasured throughout, so noise reduction can be switched on and
    // adjusted before any measuring.
    Alone a(take_of(20));
    auto& page = a.noise();
    EXPECT_EQ(page.text("h2"), "Background noise");
    EXPECT_FALSE(page.exists("label.field"));
    page.check("input[type=checkbox]", true);
    // The tick is saved at once with the default of 0.5, and only then does the strength slider
    // appear.
    EXPECT_EQ(Project::load(a.take.file)->denoise, 0.5f);
    EXPECT_EQ(shown(page, "Strength"), "Medium");
    EXPECT_TRUE(page.find("p.hint").text().starts_with("Takes the steady hum, hiss or fan out of your voice"));

    page.input(slider(page, "Strength"), "0.3");
    // The name follows the slider during the drag, before the release writes the new strength.
    EXPECT_EQ(shown(page, "Strength"), "Light");
    page.change(slider(page, "Strength"), "0.3");
    EXPECT_EQ(Project::load(a.take.file)->denoise, 0.3f);
    // There is no Undo button without the editor, so the document is asked directly and the page
    // has to be settled by hand. The drag was one step, so this returns to 0.5.
    a.doc.undo();
    page.settle();
    EXPECT_EQ(Project::load(a.take.file)->denoise, 0.5f);

    page.check("input[type=checkbox]", false);
    // Unticking takes the key out of the file and the slider out of the panel.
    EXPECT_EQ(test_support::read_text(a.take.file).find("\"denoise\""), std::string::npos);
    EXPECT_FALSE(page.exists("label.field"));
}
