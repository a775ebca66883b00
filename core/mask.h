#pragma once
// Hidden areas of a take: a rectangle covered for a span of recording time.
#include <cstddef>
#include <string>
#include <vector>

namespace quillora_core::mask {

enum class Cover { Solid, Blur };

struct Mask {
    double start = 0;
    double end = 0;
    float x = 0;  // top-left corner and size, fractions of the recorded area
    float y = 0;
    float w = 0;
    float h = 0;
    Cover cover = Cover::Solid;

    // A hidden area with the rectangle and the span fitted as `set_rect` and `set_bounds` do.
    static Mask create(float x, float y, float w, float h, Cover cover, double start, double end, double duration);
    // Moves and resizes: sides between 0.005 and 1, the rectangle inside the recorded area.
    void set_rect(float x, float y, float w, float h);
    // Retimes within 0 … duration, at least 0.1 s long when the recording is.
    void set_bounds(double start, double end, double duration);

    bool operator==(const Mask&) const = default;
};

// Limits every hidden area keeps.
inline constexpr float min_side = 0.005f;
inline constexpr double min_length = 0.1;

// The most text one hidden area takes in `project.json`: every number at its longest shortest
// form (a double of 23 characters, a single of 14), the keys, the indentation and the commas.
inline constexpr size_t most_written_bytes = 222;

// The most hidden areas an edit may leave in a take, and the words that tell it (the same from the
// window and the tool server): as many as fit in the document's size bound whatever their
// numbers, with a mebibyte left for everything else. A take that holds more can't be saved.
size_t max_count();
std::string max_count_text();

// The most hidden areas that cover one moment of a take, and the words that tell it. The editor
// draws every area of the seconds it shows: a 14 s take with 1,000 at each moment moves half a
// second after Space with its web process under 800 MB, one with about 7,000 not within 12 s.
inline constexpr size_t max_at_once = 1'000;
std::string max_at_once_text();

// How many areas cover the moment most covered, and the first such moment.
struct Crowd {
    size_t count = 0;
    double at = 0;
};
Crowd most_at_once(const std::vector<Mask>& masks);

}  // namespace quillora_core::mask
