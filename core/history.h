#pragma once
// Undo and redo by whole documents: at most 200 undo steps, the oldest dropped first.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace quillora_core::history {

inline constexpr size_t max_steps = 200;

template <class T>
struct History {
    std::vector<T> undo_stack;  // oldest first
    std::vector<T> redo_stack;  // next to redo last

    // The document as it was before a settled edit; a new edit forgets what could be redone.
    void record(T before) {
        if (undo_stack.size() >= max_steps) undo_stack.erase(undo_stack.begin());
        undo_stack.push_back(std::move(before));
        redo_stack.clear();
    }

    // The document to show instead of `current`, which is kept for redo; none when empty.
    std::optional<T> undo(T current) { return step(undo_stack, redo_stack, std::move(current)); }
    std::optional<T> redo(T current) { return step(redo_stack, undo_stack, std::move(current)); }

private:
    // Redo entries only come from undo, so pushing back onto the undo stack never exceeds the cap.
    static std::optional<T> step(std::vector<T>& from, std::vector<T>& to, T current) {
        if (from.empty()) return std::nullopt;
        std::optional<T> out(std::move(from.back()));
        from.pop_back();
        to.push_back(std::move(current));
        return out;
    }
};

}  // namespace quillora_core::history
