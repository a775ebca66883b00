#pragma once
// Readings of something slow (a folder, a list of files) made on the blocking pool come back in
// any order: each is numbered when asked for, and an answer older than the one shown is dropped.
#include <cstdint>

namespace ui {

struct Readings {
    uint64_t asked = 0;
    uint64_t shown = 0;  // the latest reading shown
};

namespace readings {

// A new reading's number.
inline uint64_t ask(Readings& r) { return ++r.asked; }

// Whether reading `n` is newer than the one shown; if so it counts as shown from now on.
inline bool fresh(Readings& r, uint64_t n) {
    if (n <= r.shown) return false;
    r.shown = n;
    return true;
}

// Drops the answers to every reading asked so far: what they read has changed since.
inline void outdate(Readings& r) { r.shown = r.asked; }

}  // namespace readings
}  // namespace ui
