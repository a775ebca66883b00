#pragma once
// The takes list as the window shows it. Listing reads every take's "project.json", so it runs
// on the blocking pool and a slow disk never holds the window; readings are numbered when asked
// for, and an answer that comes back after a later reading's is dropped.
#include <cstdint>
#include <functional>
#include <vector>

#include "app/shell/takes.h"
#include "app/window/views/window_state.h"

namespace quillora::views::takes_list {

// The list as the window reads it, for a job on the blocking pool.
std::function<std::vector<takes::Entry>()> reader(const WindowState& state);

// A new reading's number; its list is shown with `show`.
uint64_t ask(const WindowState& state);

// Shows the list of reading `n`, unless a later reading is shown already.
void show(const WindowState& state, uint64_t n, std::vector<takes::Entry> list);

// Reads the list on the blocking pool and shows it; `then` runs on the UI thread once the
// answer is back, shown or dropped.
void reread(const WindowState& state, std::function<void()> then = {});

// The list without that take, at once (it went to the Trash): readings asked before now would
// bring it back, so their answers are dropped.
void without(const WindowState& state, const Folder& folder);

// Selects the newest take when none is selected.
void select_newest_if_none(const WindowState& state);

}  // namespace quillora::views::takes_list
