// Time from a signal write to the patched page in a real window: one row of a list of 1,000
// changes. Runs under an Xvfb of its own. Goal: one frame (16 ms).
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/host/testing/xvfb.h"
#include "ui/ui.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace ui;
using Clock = std::chrono::steady_clock;

namespace {

struct Row {
    int id;
    std::string name;
};

std::optional<Signal<std::vector<Row>>> shared_rows;
std::optional<Poster> shared_poster;

Node List() {
    auto rows = use_signal([] {
        std::vector<Row> r;
        for (int i = 0; i < 1000; ++i) r.push_back({i, "Row " + std::to_string(i)});
        return r;
    });
    if (!shared_rows) {
        shared_rows = rows;
        shared_poster = poster();
    }
    std::vector<Node> items;
    for (const Row& r : rows.read())
        items.push_back(li(key(std::to_string(r.id)), data("index", std::to_string(r.id)), span(cls("name"), r.name),
                           button(cls("remove"), on_click([] {}), "×")));
    return ul(cls("rows"), std::move(items));
}

}  // namespace

int main() {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);  // as in the window tests: Xvfb has no GPU
    auto display = ui::host::testing::start_xvfb();
    if (!display) return std::fprintf(stderr, "%s\n", display.error().text.c_str()), 1;
    if (auto up = ui::host::init(); !up) return std::fprintf(stderr, "%s\n", up.error().text.c_str()), 1;
    auto w = ui::host::open(WindowSettings{.title = "Bench", .width = 800, .height = 600}, component(List));
    if (!w) return std::fprintf(stderr, "%s\n", w.error().text.c_str()), 1;
    auto& window = **w;
    if (!ui::host::testing::wait_for(window, "document.querySelectorAll('li').length == 1000", std::chrono::seconds(30)))
        return std::fprintf(stderr, "The list did not appear.\n"), 1;

    std::vector<double> ms;
    for (int round = 0; round < 200; ++round) {
        std::string name = "Changed " + std::to_string(round);
        Clock::time_point written;
        shared_poster->post([&] {
            written = Clock::now();
            shared_rows->write()->at(500).name = name;
        });
        run_ready(ui::host::runtime(window));
        // Scripts run in the order sent: this answer comes after the patch was applied.
        auto text = ui::host::testing::query(window, "document.querySelector('li[data-index=\"500\"] .name').textContent");
        auto done = Clock::now();
        if (!text || *text != name) return std::fprintf(stderr, "The row did not change.\n"), 1;
        ms.push_back(std::chrono::duration<double, std::milli>(done - written).count());
    }
    std::ranges::sort(ms);
    std::printf("signal write to patched page, 1 of 1000 rows, %zu rounds: median %.2f ms, p95 %.2f ms, max %.2f ms "
                "(goal 16 ms)\n",
                ms.size(), ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
    return 0;
}
