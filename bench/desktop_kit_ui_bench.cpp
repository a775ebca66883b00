// The kit's window pieces in one root (header with the region badge, a toolbar of three tabs,
// banners with an update and a notice, the settings window open), rendered into the in-memory
// page: the first render, and the render after a tab change.
#include <benchmark/benchmark.h>

#include "desktop_kit/foundation/app.h"
#include "desktop_kit/ui/tests/sample_root.h"
#include "ui/page.h"

namespace {

void record() {
    static bool set = [] {
        desktop_kit::app::init({"quillora", "Quillora", "0.1.64", "quillora",
                                [](desktop_kit::http::Request) { return std::optional<desktop_kit::http::Response>(); }});
        return true;
    }();
    (void)set;
}

void FirstRender(benchmark::State& state) {
    record();
    for (auto _ : state) {
        ui::Page page(ui::component(sample::Root));
        benchmark::DoNotOptimize(page.find(".kit-set-window").id);
    }
}
BENCHMARK(FirstRender)->Unit(benchmark::kMicrosecond);

void TabChange(benchmark::State& state) {
    record();
    ui::Page page(ui::component(sample::Root));
    auto tabs = page.all(".kit-tab");
    size_t i = 0;
    for (auto _ : state) {
        page.click(tabs[++i % tabs.size()]);
        state.PauseTiming();
        page.take_patches();
        state.ResumeTiming();
    }
}
BENCHMARK(TabChange)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
