#pragma once
// Songs placed under a take, stored in recording time.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_write.h"
#include "core/blanks.h"

namespace quillora_core::music {

struct Music {
    std::string file;  // the song file, relative to the take folder
    std::string name;  // the name shown to the person
    double start = 0;
    double end = 0;
    double from = 0;   // offset into the song file at `start`, seconds
    float volume = 1;
    double fade = 0;   // fade-in and fade-out length, seconds
    bool operator==(const Music&) const = default;
};

// Pieces last at least this long when made or retimed here, in seconds.
inline constexpr double min_length = 0.5;

struct Inserted {
    bool ok = false;
    size_t index = 0;  // where the piece went; meaningful only when ok
};

// Inserts a piece starting at its `start`, cutting the piece that plays there and ending the
// new one at the next piece's start or at `duration`. Refused, with the list unchanged, when it
// would cut a piece to under 0.5 s or would itself last under 0.5 s.
Inserted insert(std::vector<Music>& pieces, Music piece, double duration);

// Retimes piece i within the room between its neighbours (0 and `duration` at the ends),
// keeping 0.5 s when the room allows it; i must be an existing piece.
void set_bounds(std::vector<Music>& pieces, size_t i, double start, double end, double duration);

// The first piece that plays at recording time t (start ≤ t < end).
std::optional<size_t> at(const std::vector<Music>& pieces, double t);

// One piece placed in video time for playback and export; never stored.
struct Placed {
    size_t index = 0;   // position in the document's list
    double at = 0;      // video seconds where it starts and stops
    double until = 0;
    double from = 0;    // seconds into the song file at `at`
    float volume = 0;
    double fade_in = 0;
    double fade_out = 0;
    bool operator==(const Placed&) const = default;
};

// The pieces whose ends lie more than 0.05 s of video apart, in list order. Only the ends are
// mapped: a piece plays on through what is cut out between them.
std::vector<Placed> place(const std::vector<Music>& pieces, const blanks::Timeline& timeline, double speed);

// The members of a placed piece, "index", "at", "until", "from", "volume", "fade_in",
// "fade_out", into an object the caller has opened (the editor adds the piece's "url").
void write_members(base::json::Writer& w, const Placed& placed);
// The list as a compact JSON array of such objects.
std::string to_json(const std::vector<Placed>& placed);

// The spans of video time in which the voice speaks: levels at or above `threshold_db` joined
// across short gaps, ascending and apart.
std::vector<std::pair<double, double>> speaking(const blanks::Loudness& loudness, const blanks::Timeline& timeline,
                                                float threshold_db, double speed);

}  // namespace quillora_core::music
