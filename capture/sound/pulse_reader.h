#pragma once
// A sound input of a PulseAudio server read by the program itself, each fragment placed where the
// server says it was heard, kept in memory until every feed took it (the last seconds when none
// waits); and its sound handed to ffmpeg as raw samples through a pipe of its own, from a take's
// time 0 on, however late or held up its ffmpeg reads it. ffmpeg's own input stamps
// fragments when they arrive, and a monitor gets an output's sound only as the output renders
// it: up to a player's whole buffer at once, seconds after it was asked for.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace quillora_capture::sound {

// What the pipe carries.
inline constexpr int raw_rate = 48000;
inline constexpr int raw_channels = 2;
inline constexpr const char* raw_format = "s16le";

struct ReaderState;
// An open input; copies share it, and it closes with the last.
struct Reader {
    std::shared_ptr<ReaderState> state;
    std::string device;  // as asked: a source's name, or "default"
};
// How an input is opened.
struct Opening {
    // How much sound the server gathers before it hands it over. On a monitor the output then
    // renders blocks about as long: short ones keep the sound coming promptly, long ones let the
    // output and the program wake rarely.
    std::chrono::milliseconds fragments{20};
    // Kept on the input asked for by name: a stream the server moves elsewhere (its input gone,
    // another input made the default) is closed at once and stops reading.
    bool stay = false;
};
// Opens `device`.
base::Result<Reader> open_reader(const std::string& device, Opening how = {});
// Asks the server for fragments of another length from now on.
void set_fragments(const Reader& reader, std::chrono::milliseconds fragments);
// Whether the reader still gets sound from the server.
bool reading(const Reader& reader);

struct FeedState;
// A pipe that holds the reader's sound from a time 0 on, as long as it is read.
struct Feed {
    std::shared_ptr<FeedState> state;
    std::filesystem::path pipe;
};
// From `zero_wall` (seconds since 1970) on: sound from before it that is still kept is handed
// over first, and silence stands where the input had none.
base::Result<Feed> feed(const Reader& reader, double zero_wall);
// The feed hands over its sound up to `wall` (seconds since 1970), silence where the input
// brings none in time, then closes its pipe: the reader reads it to its end.
void end_at(const Feed& feed, double wall);

// What a feed's pipe holds silence for, in seconds.
struct FeedLoss {
    // The longest the input brought nothing between two stretches of sound: the sound server
    // stood still.
    double stood = 0;
    // Sound the reader could keep no longer for a pipe read too late (its encoder held up or
    // started late past a minute): how far behind the pipe fell, and how much it lost by that.
    double behind = 0;
    double behind_lost = 0;
};
// Final once the pipe is closed (the feed handed its sound over, or its reader went).
FeedLoss losses(const Feed& feed);

}  // namespace quillora_capture::sound
