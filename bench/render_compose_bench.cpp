// The export's inner loop: composing one output frame, painting a blurred hidden area, and the
// once-per-export preparation.
#include <benchmark/benchmark.h>

#include "render/compose.h"
#include "render/masks.h"

namespace {

using namespace quillora_render;
using namespace quillora_render::compose;
namespace project = quillora_core::project;

// Times three stages of rendering apart: drawing a frame with a ready compositor, painting one
// mask over a full image, and building the compositor. Inputs are prepared ahead of each timed
// loop, so filling pixels and creating scenes stay out of the figures. The compose cases share one
// body and differ in output size, source size and zoom. Pixels come from a generator with a fixed
// seed, so repeated runs work on identical images.
Pixmap noise(uint32_t w, uint32_t h, uint8_t alpha) {
    Pixmap p{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    uint32_t s = 7;
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        s = s * 1103515245u + 12345u;
        p.rgba[i] = uint8_t(s >> 24);
        p.rgba[i + 1] = uint8_t(s >> 16);
        p.rgba[i + 2] = uint8_t((i / 4) % 251);
        p.rgba[i + 3] = alpha;
    }
    return p;
}

// The default look: gradient, padding, rounded corners and a shadow.
Scene scene_of(uint32_t w, uint32_t h, project::Background background) {
    project::Project p;
    p.width = w;
    p.height = h;
    p.duration = 60;
    // The defaults go in before the background, because assigning the whole style afterwards would
    // overwrite it.
    p.style = project::Style::defaults();
    p.style.background = std::move(background);
    return Scene::create(std::move(p), {});
}

void compose_frame(benchmark::State& state, uint32_t w, uint32_t h, uint32_t sw, uint32_t sh, bool zoom) {
    auto scene = scene_of(sw, sh, project::Gradient{"#4f46e5", "#db2777"});
    auto compositor = Compositor::with_image(scene, w, h, std::nullopt);
    if (!compositor) {
        state.SkipWithError(compositor.error().text.c_str());
        return;
    }
    Frame frame = scene.frame(w, h, 0);
    if (zoom) frame.viewport = {0.3f, 0.2f, 0.5f, 0.5f};
    // Needs the final viewport, so the zoom is applied first. With content 1600 wide, a viewport
    // width of 1 gives 28.8, and 0.5 gives 57.6.
    const float cursor = frame.content.w * 1.5f * 0.012f / frame.viewport.w;
    frame.cursor = Cursor{w * 0.5f, h * 0.4f, cursor, 1};
    frame.ring = Ring{w * 0.5f + 2, h * 0.4f + 2, cursor * 0.9f, 0.6f};
    // The output pixmap lives outside the loop, so every pass draws into the same object.
    Pixmap source = noise(sw, sh, 255), out;
    for (auto _ : state) {
        compositor->draw(frame, view(source), out);
        benchmark::DoNotOptimize(out.rgba.data());
        benchmark::ClobberMemory();
    }
}

void BM_Compose1080Zoomed(benchmark::State& state) { compose_frame(state, 1920, 1080, 2880, 1800, true); }
void BM_Compose1080Whole(benchmark::State& state) { compose_frame(state, 1920, 1080, 2880, 1800, false); }
void BM_Compose2160Zoomed(benchmark::State& state) { compose_frame(state, 3840, 2160, 5120, 2880, true); }

void BM_BlurWholeFrame(benchmark::State& state) {
    Pixmap frame = noise(2880, 1800, 255);
    // Position 0 and size 1 on both axes cover the picture from edge to edge.
    std::vector<quillora_core::mask::Mask> areas{
        {.start = 0, .end = 10, .x = 0, .y = 0, .w = 1, .h = 1, .cover = quillora_core::mask::Cover::Blur}};
    for (auto _ : state) {
        auto r = masks::paint(frame.rgba, frame.width, frame.height, areas, 1);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}

void BM_WithImageAndShadow(benchmark::State& state) {
    auto scene = scene_of(2880, 1800, project::Image{"background.jpg"});
    std::optional<Pixmap> picture = noise(4000, 3000, 255);
    for (auto _ : state) {
        // The compositor dies at the end of each pass, so its destruction is timed along with its
        // construction.
        auto c = Compositor::with_image(scene, 1920, 1080, picture);
        benchmark::DoNotOptimize(c);
    }
}

BENCHMARK(BM_Compose1080Zoomed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compose1080Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compose2160Zoomed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurWholeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WithImageAndShadow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
