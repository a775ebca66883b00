#pragma once
// The take's edit document, `project.json`: everything decided about a take, in recording time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/blanks.h"
#include "core/events.h"
#include "core/mask.h"
#include "core/music.h"
#include "core/zoom.h"

namespace quillora_core::project {

using base::Result;

// What fills the output frame around the recording card.
struct Color {
    std::string color;  // such as "#18181b"
    bool operator==(const Color&) const = default;
};
struct Gradient {
    std::string top, bottom;
    bool operator==(const Gradient&) const = default;
};
struct Image {
    std::string path;  // relative to the take folder, or absolute
    bool operator==(const Image&) const = default;
};
using Background = std::variant<Color, Gradient, Image>;

enum class Aspect { Source, Landscape16x9, Portrait9x16, Square };

struct Style {
    Background background;
    float padding = 0;        // fraction of the output frame's shorter side
    float radius = 0;         // corner radius, same measure
    bool shadow = false;
    Aspect aspect = Aspect::Source;
    float cursor_scale = 1;
    double cursor_smoothing = 0;  // seconds
    bool click_effect = false;
    bool hide_idle_cursor = false;

    static Style defaults();
    bool operator==(const Style&) const = default;
};

// Far above any real document (a long take's is well under 1 MiB); a larger file is refused
// rather than read whole into memory.
inline constexpr size_t max_document_bytes = 64 << 20;

struct Project {
    double duration = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<zoom::Zoom> zooms;
    std::vector<mask::Mask> masks;
    Style style = Style::defaults();
    std::optional<blanks::BlankParams> blanks;  // present: pause cutting is on
    std::vector<blanks::Cut> cuts;
    std::vector<double> splits;
    std::vector<std::pair<double, double>> removed;
    double speed = 1;  // as stored; the value in effect is effective_speed()
    std::vector<music::Music> music;
    std::optional<float> duck;
    std::optional<float> denoise;

    // A new take's document: automatic zooms on the log's clicks, the default style.
    static Project create(uint32_t width, uint32_t height, const events::EventLog& log, double duration);
    // The stored speed clamped to 0.25 … 4, 1 when not finite. Every computation uses this one.
    double effective_speed() const;
    // The shown recording ranges once cut pauses (while `blanks` is set) and removed clips are out.
    blanks::Timeline timeline() const;
    // The output's length: the shown time divided by the speed.
    double video_duration() const;
    // Every moment is cut as a pause or left out: no export could make a video of it.
    bool nothing_remains() const;
    // The video time of recording time t: the shown time before it divided by the speed. For
    // many times, hold `timeline()` and use `shown_before` instead.
    double video_time(double t) const;
    // The songs placed in video time over this timeline and speed.
    std::vector<music::Placed> placed_music() const;
    // The spans of video time in which the voice speaks, at the pause threshold (−45 dB while
    // pause cutting is off).
    std::vector<std::pair<double, double>> speaking(const blanks::Loudness& loudness) const;
    // A copy whose output is only video seconds `from` to `to` of this one, the rest hidden by
    // removed ranges; none when that stretch is shorter than 0.5 s.
    std::optional<Project> clipped(double from, double to) const;

    // Reads `project.json`: the system's I/O error (also for a file over max_document_bytes, a link
    // or anything but a regular file), or a reading error naming what and where.
    static Result<Project> load(const std::filesystem::path& path);
    // Writes the whole document through an atomic replace. A document holding a number that is
    // not finite, or one larger than max_document_bytes, is refused (it could not be read back)
    // and the old file stays.
    Result<void> save(const std::filesystem::path& path) const;
    // `save`, answering the text it wrote: a writer that keeps it knows the file by its bytes.
    Result<std::string> save_text(const std::filesystem::path& path) const;

    bool operator==(const Project&) const = default;
};

// The document's text as `save` writes it, and the reading of such a text.
std::string to_json(const Project& project);
Result<Project> parse(std::string_view text);

}  // namespace quillora_core::project
