#pragma once
// Take folders whose recording was killed before it had a picture: "screen.mov" is empty, or
// a header that ffmpeg finds no video in. No one can open such a take, so it is set aside as a
// recording killed before its first frame is: the folder goes with what it held when nothing of
// it can be kept, else it keeps its sound (and any file put in it) and is no take any more. What
// became of it is kept in the data folder until the window has told the person, once.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillora::takes::pictureless {

// A picture larger than this was begun and went wrong: it stays a take, and says why it can't be
// opened. A recording's header alone is a few hundred bytes.
inline constexpr uintmax_t header_limit = 64 << 10;

// The data folder's file of what became of the takes set aside, until told.
std::filesystem::path notes_file();

// Whether the folder is a recording with no picture: a regular "screen.mov" without a
// "project.json", empty, or within `header_limit` when ffmpeg found no video in it (`unreadable`).
bool no_picture(const std::filesystem::path& dir, bool unreadable = false);

// Sets the take aside while holding it, and adds what became of it to `notes`. False, and
// nothing changed, for a take a living process holds or one that has a picture after all.
bool set_aside(const std::filesystem::path& dir, const std::filesystem::path& notes, bool unreadable = false);

// At launch, before anything records: every take folder of the library whose picture is empty.
// Answers how many were set aside. No program runs.
size_t set_aside_empty(const std::filesystem::path& library, const std::filesystem::path& notes);

// What became of the takes set aside since the last call, taken from `notes`: the caller tells it.
std::vector<std::string> claim_notes(const std::filesystem::path& notes);

}  // namespace quillora::takes::pictureless
