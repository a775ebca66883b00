// One "Padding" input on the editor screen of an hour-long take with 300 zooms, 500 clips,
// 1,000 cut pauses, 50 songs and 100 hidden areas: the live edit, the screen's new render, its
// diff and the patches applied to the page. The preview track is not part of it: the page's
// clock stands still, so the track's live rebuild waits for a tick that never comes.
// And one "Silence below" input on the same take, measured (72,000 levels with about 1,000
// pauses): the pauses found again, the render, its diff and the patches. And one "Start" input
// of a selected zoom's panel and one "End" input of a selected hidden area's, likewise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/editor/editor.h"
#include "app/shell/settings.h"
#include "base/files.h"
#include "core/blanks.h"
#include "core/project.h"
#include "ui/page.h"

using quillora_core::project::Project;

namespace {

Project hour() {
    Project p;
    const double seconds = 3600;
    p.duration = seconds;
    p.width = 2880;
    p.height = 1800;
    for (size_t i = 0; i < 300; ++i) {
        const double start = 12.0 * static_cast<double>(i) + 1;
        p.zooms.push_back({start, start + 6, 1.8f, 0.4f, 0.6f});
    }
    for (size_t i = 1; i < 500; ++i) p.splits.push_back(7.2 * static_cast<double>(i));
    for (size_t i = 0; i < 500; i += 5) p.removed.push_back({7.2 * static_cast<double>(i), 7.2 * static_cast<double>(i + 1)});
    p.blanks = quillora_core::blanks::BlankParams{};
    for (size_t i = 0; i < 1000; ++i) {
        const double start = 3.6 * static_cast<double>(i) + 0.5;
        p.cuts.push_back({start, start + 1.2, i % 7 == 0});
    }
    for (size_t i = 0; i < 50; ++i) {
        const double start = 72.0 * static_cast<double>(i);
        p.music.push_back({"music-" + std::to_string(i) + ".mp3", "Song " + std::to_string(i), start, start + 60, 0, 0.5f, 1});
    }
    for (size_t i = 0; i < 100; ++i) {
        const double start = 36.0 * static_cast<double>(i) + 2;
        p.masks.push_back({start, start + 10, 0.1f, 0.1f, 0.2f, 0.1f,
                           i % 2 ? quillora_core::mask::Cover::Blur : quillora_core::mask::Cover::Solid});
    }
    return p;
}

std::filesystem::path temporary_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillora-bench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

// The editor on a written copy of a take (the hour-long one unless told), in folders of its own.
struct Screen {
    std::filesystem::path config = temporary_folder(), take = temporary_folder();
    ui::Signal<quillora::settings::Settings> settings{quillora::settings::Settings{}};
    std::unique_ptr<ui::Page> page;

    explicit Screen(const Project& project = hour(), const std::string& loudness = {}) {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        if (!project.save(take / "project.json")) return;
        if (!loudness.empty() && !base::files::write_atomic(take / "loudness.json", loudness)) return;
        page = std::make_unique<ui::Page>(
            ui::provide(settings, ui::component(quillora::editor::Editor, quillora::editor::EditorProps{take})));
        page->settle();
    }
    ~Screen() {
        page.reset();
        std::error_code ec;
        std::filesystem::remove_all(take, ec);
        std::filesystem::remove_all(config, ec);
    }

    // The slider of the side column's first field labelled `name`, once the item at `index` of
    // the timeline's `items` is clicked and its panel reads `heading`.
    ui::PageElement slider(std::string_view items, size_t index, std::string_view heading, std::string_view name) const {
        if (!page) return {};
        const auto all = page->all(items);
        if (all.size() <= index) return {};
        page->click(all[index]);
        if (page->text(".inspector h2") != heading) return {};
        return field(name);
    }

    // The slider of the side column's first field labelled `name`.
    ui::PageElement field(std::string_view name) const {
        if (!page) return {};
        for (auto& f : page->all("label.field"))
            if (f.find(".row span").text() == name) return f.find("input");
        return {};
    }
};

// Inputs alternating between two values, as a slider held and moved back and forth.
void drag(benchmark::State& state, Screen& screen, const ui::PageElement& input, const char* a, const char* b) {
    (void)screen.page->take_patches();
    bool flip = false;
    size_t patches = 0;
    for (auto _ : state) {
        flip = !flip;
        screen.page->input(input, flip ? a : b);
        patches += screen.page->take_patches().size();
    }
    state.counters["patches"] = benchmark::Counter(static_cast<double>(patches), benchmark::Counter::kAvgIterations);
    screen.page->change(input, b);
}

void BM_PaddingInput(benchmark::State& state) {
    Screen screen;
    const auto input = screen.field("Padding");
    if (!input.exists()) {
        state.SkipWithError("no padding slider");
        return;
    }
    drag(state, screen, input, "0.1", "0.12");
}
BENCHMARK(BM_PaddingInput)->Unit(benchmark::kMillisecond);

// An hour of levels, 0.05 s each: every 3.6 s, 1.1 s of speech at −20 dB, a 0.5 s fall to a
// −60 dB pause of 1.5 s and a 0.5 s rise, so each threshold finds the pauses' edges elsewhere.
quillora_core::blanks::Loudness measured_hour() {
    quillora_core::blanks::Loudness l;
    l.window = 0.05;
    l.db.reserve(72000);
    for (size_t i = 0; i < 72000; ++i) {
        const size_t k = i % 72;
        float db = -20;
        if (k >= 22 && k < 32) db = -20 - 4.0f * static_cast<float>(k - 21);
        else if (k >= 32 && k < 62) db = -60 + static_cast<float>(i % 3);
        else if (k >= 62) db = -60 + 4.0f * static_cast<float>(k - 61);
        l.db.push_back(db);
    }
    return l;
}

void BM_SilenceBelowInput(benchmark::State& state) {
    const auto loudness = measured_hour();
    Project p = hour();
    p.blanks = quillora_core::blanks::BlankParams{};
    p.cuts = quillora_core::blanks::detect(loudness, *p.blanks, p.duration);
    for (size_t i = 0; i < p.cuts.size(); i += 7) p.cuts[i].keep = true;
    Screen screen(p, quillora_core::blanks::to_json(loudness));
    const auto input = screen.field("Silence below");
    if (!input.exists()) {
        state.SkipWithError("no \"Silence below\" slider: the take is not measured");
        return;
    }
    drag(state, screen, input, "-40", "-45");
    state.counters["pauses"] = static_cast<double>(p.cuts.size());
}
BENCHMARK(BM_SilenceBelowInput)->Unit(benchmark::kMillisecond);

// The 151st zoom (1801-1807 s; the one before ends at 1795 s).
void BM_ZoomStartInput(benchmark::State& state) {
    Screen screen;
    const auto input = screen.slider(".timeline .zoom", 150, "Zoom 151", "Start");
    if (!input.exists()) {
        state.SkipWithError("no zoom panel");
        return;
    }
    drag(state, screen, input, "1800", "1800.5");
}
BENCHMARK(BM_ZoomStartInput)->Unit(benchmark::kMillisecond);

// The 51st hidden area (1802-1812 s).
void BM_MaskEndInput(benchmark::State& state) {
    Screen screen;
    const auto input = screen.slider(".timeline .mask-span", 50, "Hidden area 51", "End");
    if (!input.exists()) {
        state.SkipWithError("no hidden-area panel");
        return;
    }
    drag(state, screen, input, "1811", "1811.5");
}
BENCHMARK(BM_MaskEndInput)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
