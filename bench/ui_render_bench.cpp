// Rendering and diffing a list of 1,000 keyed rows: the first render, and the render after
// one row changed, with rows as memoised components and as plain markup.
#include "ui/page.h"
#include "ui/runtime.h"
#include "ui/ui.h"

#include <benchmark/benchmark.h>

using namespace ui;

namespace {

// Measures how long a list of rows takes to render and to update after one name changes. The list
// component reads the rows from a signal and builds each as a component or as direct markup.
// Patches go to a host that only adds up their number, so applying them to a real view is not part
// of the cost. The first-render case starts a new runtime every pass, while the update cases keep
// one alive and edit a row before each timed update.
struct Row {
    std::string id;
    std::string name;
    double seconds = 0;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(int n) {
    std::vector<Row> out;
    for (int i = 0; i < n; ++i) out.push_back({"take-" + std::to_string(i), "Recording " + std::to_string(i), i * 1.5});
    return out;
}

// After one name changes, the row data of the other 999 still compares equal.
struct RowProps {
    Row row;
    Signal<std::string> selected;
    bool operator==(const RowProps&) const = default;
};

Node RowView(const RowProps& p) {
    // These locals let the click handler copy just the signal and the id. Using p inside it would
    // capture the whole props object, name included.
    auto selected = p.selected;
    std::string id = p.row.id;
    return li(cls("take"), data("id", p.row.id), span(cls("name"), p.row.name),
              span(cls("time"), number(p.row.seconds) + " s"),
              button(cls("trash"), title("Move to the Trash"), on_click([=] { selected.set(id); }), "×"));
}

struct ListProps {
    Signal<std::vector<Row>> rows;
    Signal<std::string> selected;
    bool memo_rows;
    bool operator==(const ListProps&) const = default;
};

Node List(const ListProps& p) {
    std::vector<Node> items;
    items.reserve(p.rows.read().size());
    for (const Row& r : p.rows.read()) {
        // Only the component receives the id as its key argument. The other branch calls RowView
        // at once, so all the markup is rebuilt whenever the list renders.
        if (p.memo_rows)
            items.push_back(component(RowView, {r, p.selected}, r.id));
        else
            items.push_back(RowView({r, p.selected}));
    }
    return ul(cls("takes"), std::move(items));
}

size_t patches_seen = 0;

Host counting_host() {
    Host h;
    h.apply = [](const std::vector<Patch>& p) { patches_seen += p.size(); };
    return h;
}

void BM_FirstRender(benchmark::State& state) {
    bool memo = state.range(0);
    Signal<std::vector<Row>> list(rows(1000));
    Signal<std::string> selected;
    for (auto _ : state) {
        auto rt = start(counting_host(), component(List, {list, selected, memo}));
        state.PauseTiming();
        // Destroyed here, with the clock stopped; left to the end of the pass, the teardown would
        // be timed.
        rt.reset();
        state.ResumeTiming();
    }
    state.SetLabel(memo ? "memoised rows" : "plain rows");
}
BENCHMARK(BM_FirstRender)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_OneRowChanges(benchmark::State& state) {
    bool memo = state.range(0);
    Signal<std::vector<Row>> list(rows(1000));
    Signal<std::string> selected;
    auto rt = start(counting_host(), component(List, {list, selected, memo}));
    // Walks through the rows and returns to row 0 after 1000 passes, each edit making a name one
    // character longer.
    int i = 0;
    for (auto _ : state) {
        (*list.write())[size_t(i++ % 1000)].name += "!";
        run_ready(*rt);
    }
    state.SetLabel(memo ? "memoised rows" : "plain rows");
}
BENCHMARK(BM_OneRowChanges)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same change applied to the in-memory page, as screen tests see it.
void BM_OneRowChangesOnPage(benchmark::State& state) {
    Signal<std::vector<Row>> list(rows(1000));
    Signal<std::string> selected;
    Page page(component(List, {list, selected, true}));
    int i = 0;
    for (auto _ : state) {
        (*list.write())[size_t(i++ % 1000)].name += "!";
        page.settle();
        state.PauseTiming();
        // Taken on every pass with the clock stopped, so collecting the patches adds nothing to
        // the figure.
        page.take_patches();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OneRowChangesOnPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
