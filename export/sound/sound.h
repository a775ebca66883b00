#pragma once
// The export's sound as ffmpeg filter graph texts: the recording's tracks mixed into one voice,
// optionally cleaned, cut into the shown ranges with short cross-fades, changed in tempo, and
// mixed with the placed song pieces that dip under the voice. The builders never fail: they
// trust their inputs. The recording is ffmpeg input 1, placed piece k is input k + 2, and the
// finished sound is the label "[aout]".
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/blanks.h"
#include "core/music.h"

namespace quillora_export::sound {

// Voice cleaning: strength 0 … 1 (the project's `denoise`) and the measured noise floor in dB.
struct Cleaning {
    float strength = 0;
    float floor = 0;
};

// The music's level under speech (the project's `duck`) and the speech spans in video seconds.
struct Duck {
    float level = 0;
    std::vector<std::pair<double, double>> spans;
};

// The sound of one ffmpeg input with `tracks` sound tracks mixed into one; ends with an open
// output, so the caller appends a label or ",".
std::string source(size_t input, size_t tracks);

// The recording's sound (input 1), cleaned when asked; ends with an open output.
std::string voice(size_t tracks, const std::optional<Cleaning>& cleaning);

// The tempo-change chain for a speed ("atempo=2,atempo=2.000000" for 4).
std::string atempo(double speed);

// The voice cut into the timeline's shown ranges, cross-faded at every joint; ends in "[aout]".
std::string cut_filter(const quillora_core::blanks::Timeline& timeline, size_t tracks,
                       const std::optional<Cleaning>& cleaning);

// The voice graph ending in "[aout]"; none when the recording's sound can be mapped as it is
// (nothing cut, speed 1, at most one track, no cleaning). Only for recordings with sound.
std::optional<std::string> filter(const quillora_core::blanks::Timeline& timeline, bool cut, size_t tracks,
                                  const std::optional<Cleaning>& cleaning, double speed);

// The whole sound graph ending in "[aout]": the voice graph with the placed pieces mixed in,
// padded and cut to `duration` seconds of output; the voice graph unchanged without pieces.
std::optional<std::string> with_music(const std::optional<std::string>& voice_graph, size_t tracks,
                                      const std::vector<quillora_core::music::Placed>& placed,
                                      const std::optional<Duck>& duck, double duration);

// The music's volume expression over time t: 1, dipping to the duck level around the speech
// spans that overlap some placed piece.
std::string duck_expr(const std::vector<std::pair<double, double>>& spans,
                      const std::vector<quillora_core::music::Placed>& placed, float level);

}  // namespace quillora_export::sound
