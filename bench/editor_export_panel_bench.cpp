// The export panel's poll while a job runs: the progress record moved by one frame, then the
// 100 ms poll that copies it and redraws the bar and its hint. Only the job block reads the
// progress, so the rest of the panel is not drawn again.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/editor/exporting/export_panel.h"
#include "ui/page.h"

namespace fs = std::filesystem;
using namespace quillora::editor::exporting;
using namespace std::chrono_literals;

namespace {

void PollMovingTheBar(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / "quillora-export-panel-bench";
    fs::create_directories(folder / "Take");
    std::atomic<quillora_export::Progress*> shared{nullptr};
    std::atomic<bool> over{false};
    auto calls = std::make_shared<const Calls>(Calls{
        .export_video = [&](const fs::path&, const fs::path&, const quillora_export::Settings&,
                            quillora_export::Progress& progress, const std::atomic<bool>&) -> quillora_export::Result<void> {
            progress.total = 1'000'000;
            shared = &progress;
            while (!over) std::this_thread::sleep_for(1ms);
            shared = nullptr;
            return {};
        },
        .send_to_fennoway = nullptr,
    });
    auto doc = quillora::editor::Doc::create(folder / "Take", {});
    {
        ui::Page page(ui::component(ExportPanel, {.take = folder / "Take", .doc = doc, .calls = calls}));
        page.click(".job button.primary");
        page.press(".export-name input", "Enter");
        while (!shared) std::this_thread::yield();
        (void)page.take_patches();
        size_t patches = 0;
        for (auto _ : state) {
            shared.load()->done.fetch_add(1);
            page.advance(100ms);
            patches += page.take_patches().size();
        }
        state.counters["patches_per_poll"] = double(patches) / double(state.iterations());
        over = true;
        while (shared) std::this_thread::yield();
    }
    fs::remove_all(folder);
}
BENCHMARK(PollMovingTheBar)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
