/*
 * Keeps the shown takes list in step with readings that may finish out of order. A reading takes
 * its number from ask, runs the function from reader, and hands both to show, which drops outdated
 * answers; reread does all three.
 */
#include "app/window/views/takes_list.h"

#include <algorithm>
#include <utility>

namespace quillora::views::takes_list {

std::function<std::vector<takes::Entry>()> reader(const WindowState& state) {
    if (state.readings->list) return state.readings->list;
    return [] { return takes::list(); };
}

uint64_t ask(const WindowState& state) { return ui::readings::ask(state.readings->order); }

void show(const WindowState& state, uint64_t n, std::vector<takes::Entry> list) {
    if (!ui::readings::fresh(state.readings->order, n)) return;
    state.takes.set(std::move(list));
    if (state.takes_loading.peek()) state.takes_loading.set(false);
}

void reread(const WindowState& state, std::function<void()> then) {
    // Numbered before the task is spawned, so numbers follow the order of the calls.
    const uint64_t n = ask(state);
    ui::spawn([state, n, then = std::move(then)]() -> ui::Task {
        auto job = reader(state);
        auto listed = co_await ui::blocking(job);
        // A failed job leaves the old list and the loading flag as they were; `then` still runs.
        if (listed) show(state, n, std::move(*listed));
        if (then) then();
    });
}

void without(const WindowState& state, const Folder& folder) {
    // Without this, a reading begun before the removal could put the row back.
    ui::readings::outdate(state.readings->order);
    auto list = state.takes.peek();
    std::erase_if(list, [&](const takes::Entry& e) { return e.dir == folder; });
    state.takes.set(std::move(list));
}

void select_newest_if_none(const WindowState& state) {
    if (state.selected.peek()) return;
    const auto& list = state.takes.peek();
    if (!list.empty()) state.selected.set(list.front().dir);
}

}  // namespace quillora::views::takes_list
