/*
 * Plays ticks, drags and clicks on the pause-cutting controls and checks the measuring, the cuts,
 * the undo steps and the file. A Fixture opens a take and mounts Panel on a ui::Page; both share
 * one document and one Measure signal, so tests act through the page and read the results from the
 * fixture. Loudness comes from a Script queue, which must be filled before the event that starts
 * measuring. Cuts need both settings (blanks) and a loudness, so settings that come first wait for
 * the measurement.
 */
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <stdexcept>

#include "app/editor/model/measure.h"
#include "app/editor/model/pause_edits.h"
#include "app/editor/panels/slider_handlers.h"
#include "app/editor/tests/take_fixture.h"
#include "ui/page.h"
#include "ui/ui.h"

using namespace editor_test;
using namespace quillora::editor;
using namespace measure_state;
using quillora_core::blanks::BlankParams;
using quillora_core::blanks::Cut;
using quillora_core::blanks::Loudness;
using Outcome = quillora_export::Result<std::optional<Loudness>>;

namespace {

// Ten seconds of speech at −20 dB with a silence at −60 dB from 2 to 4 s and a quiet stretch at
// −35 dB from 6 to 8.5 s, which only a threshold above −35 dB finds.
Loudness envelope() {
    Loudness l;
    // 200 readings 0.05 s apart make the ten seconds: numbers 40 to 79 are the silence, 120 to 169
    // the quiet stretch.
    for (int i = 0; i < 200; ++i) {
        const double t = i * 0.05;
        l.db.push_back(t >= 2 && t < 4 ? -60.0f : t >= 6 && t < 8.5 ? -35.0f : -20.0f);
    }
    return l;
}

// Measuring as the test scripts it: each start takes the next outcome; an empty script throws.
struct Script {
    // Held by the measurer and by will_measure, the two places that change the queue, since
    // measuring is a background job.
    std::mutex m;
    std::deque<Outcome> outcomes;
    // Raised before the queue is looked at, so a run that throws counts too.
    int runs = 0;
};

// The measurer owns a share of the script, so a job still running when the fixture goes can use
// it.
Measurer scripted(std::shared_ptr<Script> script) {
    return [script](const std::filesystem::path&) -> Outcome {
        std::lock_guard lock(script->m);
        ++script->runs;
        if (script->outcomes.empty()) throw std::runtime_error("the worker broke");
        Outcome o = std::move(script->outcomes.front());
        script->outcomes.pop_front();
        return o;
    };
}

struct Props {
    std::filesystem::path folder;
    Doc doc;
    ui::Signal<Measure> measure;
    Measurer measurer;
    bool screen_measures = false;  // the editor screen starts measuring first, for ducking
};

// The screen's share: its ducking measurement; then the pauses panel with its four controls.
ui::Node Panel(const Props& props) {
    auto doc = props.doc;
    if (props.screen_measures) {
        // Comes before use_pauses, so the screen's measurement starts first and the panel finds it
        // under way instead of starting a second.
        ui::use_effect([=] {
            const Project& p = doc.project.peek();
            if ((p.duck || p.denoise) && std::holds_alternative<NotMeasured>(props.measure.peek()))
                start_measuring(props.folder, doc, props.measure, props.measurer, false);
        });
    }
    auto pauses = pauses::use_pauses(props.folder, doc, props.measure, props.measurer);
    using namespace ui;
    return div(input(cls("cut"), type("checkbox"), on_change([=](Event& e) { pauses.cut(e.checked); })),
               input(cls("threshold"), type("range"), on_input([=](Event& e) { panels::slider_input(e.value, pauses.threshold); }),
                     on_change([=] { panels::slider_change(doc); })),
               input(cls("min-pause"), type("range"), on_input([=](Event& e) { panels::slider_input(e.value, pauses.min_pause); }),
                     on_change([=] { panels::slider_change(doc); })),
               button(cls("retry"), on_click([=] { pauses.try_again(); }), "Try again"));
}

// The order of the members matters: the document is opened from the take, so the take comes first.
// The page comes last and is therefore destroyed before the things its component uses.
struct Fixture {
    Take take;
    Doc doc;
    ui::Signal<Measure> measure;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::unique_ptr<ui::Page> page;

    // `at_open`: what the measurements started while the screen opens will find.
    explicit Fixture(const Project& p, Measure first = NotMeasured{}, bool screen_measures = false,
                     std::vector<Outcome> at_open = {})
        : take(p), doc(take.open()), measure(std::move(first)) {
        // Queued before the page exists, because mounting it can already start a measurement, and
        // an empty queue would make that one fail.
        for (auto& o : at_open) will_measure(std::move(o));
        page = std::make_unique<ui::Page>(
            ui::component(Panel, Props{take.folder.path, doc, measure, scripted(script), screen_measures}));
    }
    void will_measure(Outcome o) {
        std::lock_guard lock(script->m);
        script->outcomes.push_back(std::move(o));
    }
    size_t steps() const { return doc.history.peek().undo_stack.size(); }
};

Project take_10s() {
    Project p = sample_project(10);
    p.zooms.clear();
    return p;
}

// The silence from 2 to 4 s, shortened by 0.25 s at either end. The stretch at −35 dB is missing
// because the default settings don't pick it up.
const std::vector<Cut> default_cuts{{2.25, 3.75, false}};

Measure measured_state() { return Measured{std::make_shared<const Loudness>(envelope())}; }

}  // namespace

TEST(Pauses, TickingAnUnmeasuredTakeMeasuresThenCutsOnce) {
    Fixture f(take_10s());
    const auto before = file_state(f.take.file);
    // An outcome has three forms: a loudness, an empty optional for a recording without sound, and
    // an unexpected value for a failure.
    f.will_measure(std::optional<Loudness>(envelope()));
    // Held back: the job runs only when the page settles, so the waiting state shows first.
    f.page->check(".cut", true);
    EXPECT_EQ(f.script->runs, 1);
    ASSERT_TRUE(std::holds_alternative<Measured>(f.measure.peek()));
    EXPECT_EQ(f.doc.project.peek().blanks, pauses::defaults);
    EXPECT_EQ(f.doc.project.peek().cuts, default_cuts);
    // Settings and cuts arrive together as one step, although the measurement ran between the tick
    // and the edit.
    EXPECT_EQ(f.steps(), 1u);
    EXPECT_NE(file_state(f.take.file), before);
    f.doc.undo();
    EXPECT_FALSE(f.doc.project.peek().blanks);
}

TEST(Pauses, TickingARecordingWithoutSoundChangesNothing) {
    Fixture f(take_10s());
    const auto before = file_state(f.take.file);
    f.will_measure(std::optional<Loudness>());
    f.page->check(".cut", true);
    EXPECT_TRUE(std::holds_alternative<NoSound>(f.measure.peek()));
    EXPECT_FALSE(f.doc.project.peek().blanks);
    EXPECT_EQ(file_state(f.take.file), before);
    f.page->check(".cut", true);  // drawn disabled; a tick that gets through does nothing
    EXPECT_EQ(f.script->runs, 1);
}

TEST(Pauses, UntickAndTickAgainStartsFromTheDefaultsAndKeepsWhatWasKept) {
    Project p = take_10s();
    p.blanks = BlankParams{-30, 1.5, 0.3};
    // The new cut covers the same silence and takes over the true from this one, while its times,
    // 2.25 to 3.75, come from the default settings.
    p.cuts = {{2.3, 3.7, true}};
    Fixture f(p, measured_state());
    f.page->check(".cut", false);
    EXPECT_FALSE(f.doc.project.peek().blanks);
    f.page->check(".cut", true);
    EXPECT_EQ(f.doc.project.peek().blanks, pauses::defaults);
    EXPECT_EQ(f.doc.project.peek().cuts, (std::vector<Cut>{{2.25, 3.75, true}}));
    EXPECT_EQ(f.steps(), 2u);
    EXPECT_EQ(f.script->runs, 0);
}

TEST(Pauses, DraggingTheThresholdIsOneStepWithTheLastInputsCuts) {
    Project p = take_10s();
    p.blanks = pauses::defaults;
    p.cuts = default_cuts;
    Fixture f(p, measured_state());
    // −40 finds only the silence; −34 and above also find the stretch at −35 dB, where 6 to 8.5 s
    // becomes a cut from 6.25 to 8.25. The inputs make no step until the release, which keeps the
    // cuts of the last one.
    for (const char* v : {"-40", "-34", "-31", "-30"}) f.page->input(".threshold", v);
    EXPECT_EQ(f.steps(), 0u);
    f.page->change(".threshold", "-30");
    EXPECT_EQ(f.steps(), 1u);
    EXPECT_EQ(f.doc.project.peek().blanks->threshold_db, -30.0f);
    EXPECT_EQ(f.doc.project.peek().cuts, (std::vector<Cut>{{2.25, 3.75, false}, {6.25, 8.25, false}}));
    EXPECT_EQ(*Project::load(f.take.file), f.doc.project.peek());
}

TEST(Pauses, SlidersBeforeMeasuringChangeNothing) {
    Project p = take_10s();
    p.blanks = pauses::defaults;
    p.cuts = default_cuts;
    // Without a loudness there is nothing to find cuts in, so the settings stay put as well and
    // keep matching the cuts already there.
    Fixture f(p, Failed{"Reading the sound failed: no"});
    const auto before = file_state(f.take.file);
    f.page->input(".min-pause", "2.5");
    f.page->change(".min-pause", "2.5");
    f.page->input(".threshold", "bad");
    EXPECT_EQ(f.doc.project.peek(), p);
    EXPECT_EQ(file_state(f.take.file), before);
}

TEST(Pauses, OpeningWithSettingsButNoCutsMeasuresAndCutsOnce) {
    Project p = take_10s();
    p.blanks = pauses::defaults;
    // Settings without cuts make the panel measure at opening, with no click, so the outcome has
    // to be handed in here.
    Fixture f(p, NotMeasured{}, false, {std::optional<Loudness>(envelope())});
    EXPECT_EQ(f.script->runs, 1);
    EXPECT_EQ(f.doc.project.peek().cuts, default_cuts);
    EXPECT_EQ(f.steps(), 1u);
}

TEST(Pauses, OpeningWithCutsMeasuresAndLeavesThem) {
    Project p = take_10s();
    p.blanks = pauses::defaults;
    // Differs from the 2.25 to 3.75 that the envelope would give, so cuts worked out afresh would
    // show.
    p.cuts = {{1, 5, true}};
    Fixture f(p, NotMeasured{}, false, {std::optional<Loudness>(envelope())});
    EXPECT_TRUE(std::holds_alternative<Measured>(f.measure.peek()));
    EXPECT_EQ(f.doc.project.peek().cuts, p.cuts);
    EXPECT_EQ(f.steps(), 0u);
}

TEST(Pauses, FfmpegMissingThenTryAgainCuts) {
    Fixture f(take_10s());
    f.will_measure(std::unexpected(quillora_export::ffmpeg_missing("The download failed: no network")));
    f.page->check(".cut", true);
    // Points into the signal's own value, so it is read before the retry below replaces that
    // value.
    auto* missing = std::get_if<FfmpegMissing>(&f.measure.peek());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message, quillora_export::text(quillora_export::ffmpeg_missing("The download failed: no network")));
    EXPECT_NE(missing->message.find("The download failed: no network"), std::string::npos);
    f.will_measure(std::optional<Loudness>(envelope()));
    // The box isn't ticked again: the retry still knows that cutting was asked for and brings both
    // settings and cuts.
    f.page->click(".retry");
    EXPECT_EQ(f.doc.project.peek().cuts, default_cuts);
    EXPECT_EQ(f.doc.project.peek().blanks, pauses::defaults);
}

TEST(Pauses, FailuresKeepTheirWholeChainAndABrokenWorkerFails) {
    Fixture f(take_10s());
    f.will_measure(std::unexpected(quillora_export::context("Reading the sound failed", quillora_export::failed("bad header"))));
    f.page->check(".cut", true);
    EXPECT_EQ(f.measure.peek(), Measure(Failed{"Reading the sound failed: bad header"}));
    f.page->click(".retry");  // the script is empty: the job throws
    auto* failed = std::get_if<Failed>(&f.measure.peek());
    ASSERT_TRUE(failed);
    // An exception in the measurer ends as a Failed state that carries its text, so the panel
    // doesn't stay waiting.
    EXPECT_EQ(failed->message, "The background job failed: the worker broke");
    EXPECT_FALSE(f.doc.project.peek().blanks);
}

// Mended: a retry after a failed measurement that ducking asked for doesn't switch cutting on.
TEST(Pauses, TryAgainAfterADuckingFailureDoesNotCutUnasked) {
    Project p = take_10s();
    // Ducking alone makes the screen measure. No settings are stored and no box is ticked, so a
    // later success must not bring cuts.
    p.duck = 0.3f;
    Fixture f(p, NotMeasured{}, true, {std::unexpected(quillora_export::failed("Reading the sound failed: busy"))});
    ASSERT_TRUE(std::holds_alternative<Failed>(f.measure.peek()));
    f.will_measure(std::optional<Loudness>(envelope()));
    f.page->click(".retry");
    EXPECT_TRUE(std::holds_alternative<Measured>(f.measure.peek()));
    EXPECT_FALSE(f.doc.project.peek().blanks);
    EXPECT_TRUE(f.doc.project.peek().cuts.empty());
    EXPECT_EQ(f.steps(), 0u);
}

// Mended: whoever measures first, settings without cuts get their cuts.
TEST(Pauses, TheScreensMeasurementAlsoCutsSettingsWithoutCuts) {
    Project p = take_10s();
    p.duck = 0.3f;
    p.blanks = pauses::defaults;
    Fixture f(p, NotMeasured{}, true, {std::optional<Loudness>(envelope())});
    EXPECT_EQ(f.script->runs, 1);  // the panel saw the screen's measurement and started none
    EXPECT_EQ(f.doc.project.peek().cuts, default_cuts);
    EXPECT_EQ(f.steps(), 1u);
}

TEST(Measure, FirstStateComesFromLoudnessJson) {
    test_support::TempFolder folder;
    EXPECT_EQ(initial_measure(folder.path), Measure(NotMeasured{}));
    // A single null among the readings rejects the file, and the take counts as not measured.
    test_support::write_text(folder / "loudness.json", "{\"window\":0.05,\"db\":[-20.5,null]}");
    EXPECT_EQ(initial_measure(folder.path), Measure(NotMeasured{}));
    test_support::write_text(folder / "loudness.json", quillora_core::blanks::to_json(envelope()));
    // Kept in a variable because measured() gives a pointer to the loudness that it holds.
    const Measure first = initial_measure(folder.path);
    const Loudness* l = measured(first);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->db, envelope().db);
}

// A measurement that lands while a slider is held waits for it: the drag stays one undo step
// with one save at its release, and the cuts follow as their own step.
TEST(Pauses, AMeasurementDuringAHeldSliderWaitsForItsRelease) {
    using namespace std::chrono_literals;
    Project p = take_10s();
    p.blanks = pauses::defaults;
    Fixture f(p, Failed{"The first try failed."});
    const auto before = file_state(f.take.file);
    f.doc.live([](Project& q) { q.style.padding = 0.1f; });  // the handle is held
    f.will_measure(std::optional<Loudness>(envelope()));
    f.page->click(".retry");
    ASSERT_TRUE(std::holds_alternative<Measured>(f.measure.peek()));
    // Time passing must not end the drag: the new loudness is already known, but its cuts wait for
    // the release.
    f.page->advance(1s);
    EXPECT_TRUE(f.doc.pending.peek());
    EXPECT_TRUE(f.doc.project.peek().cuts.empty());
    EXPECT_EQ(f.steps(), 0u);
    EXPECT_EQ(file_state(f.take.file), before);

    f.doc.settle();  // let go
    EXPECT_EQ(f.steps(), 1u);
    // Gives the waiting cuts their turn after the release; they become the second step and leave
    // the dragged padding in place.
    f.page->advance(1s);
    EXPECT_EQ(f.doc.project.peek().cuts, default_cuts);
    EXPECT_EQ(f.doc.project.peek().style.padding, 0.1f);
    EXPECT_EQ(f.steps(), 2u);
}
