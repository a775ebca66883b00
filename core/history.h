#pragma once
// Undo and redo by steps: at most 200 undo steps, the oldest dropped first. A step holds what its
// owner needs to take one change back and to make it again.
#include <cstddef>
#include <utility>
#include <vector>

namespace quillora_core::history {

inline constexpr size_t max_steps = 200;

template <class T>
struct History {
    std::vector<T> undo_stack;  // oldest first; the next to undo last
    std::vector<T> redo_stack;  // the next to redo last

    // A new step forgets what could be redone.
    void record(T step) {
        if (undo_stack.size() >= max_steps) undo_stack.erase(undo_stack.begin());
        undo_stack.push_back(std::move(step));
        redo_stack.clear();
    }

    // Moves the next step to undo (redo) onto the other stack once its owner has applied it, so a
    // step that could not be applied stays where it was. False when there is none.
    bool undo() { return move(undo_stack, redo_stack); }
    bool redo() { return move(redo_stack, undo_stack); }

private:
    // Redo entries only come from undo, so moving back onto the undo stack never exceeds the cap.
    static bool move(std::vector<T>& from, std::vector<T>& to) {
        if (from.empty()) return false;
        to.push_back(std::move(from.back()));
        from.pop_back();
        return true;
    }
};

}  // namespace quillora_core::history
