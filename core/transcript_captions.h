#pragma once
// Caption-sized segments from timed words, and the texts that leave the application: SubRip and
// WebVTT caption files, a chapter list for a video description, and the short clock form.
#include <string>
#include <vector>

#include "core/transcript.h"

namespace quillora_core::transcript {

// One recognised word as the transcription service answers it; never stored.
struct Word {
    std::string text;  // possibly with blanks or punctuation attached
    double start = 0;
    double end = 0;
};

// Groups the words into captions of at most `budget` characters (unless one word is longer),
// at most 7 s long, broken at pauses over 0.8 s and after sentence ends.
std::vector<Segment> captions(const std::vector<Word>& words, size_t budget);

// One cue's text, "[You] " or "[Guest] " in front when tagging and labelled.
std::string caption(const Segment& segment, bool tag);

// The whole caption files; segments with no text get no cue.
std::string srt(const std::vector<Segment>& segments);
std::string vtt(const std::vector<Segment>& segments);

// "1:05" below an hour, "1:02:05" from an hour on.
std::string clock(double seconds);

// One line per chapter: its clock, a blank and its title.
std::string youtube_chapters(const std::vector<Chapter>& chapters);

}  // namespace quillora_core::transcript
