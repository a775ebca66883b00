// The picture's timing as the encoder prints it in its error output: the first frame's grab time
// and the longest time between two frames, and from them the frames the grab left out.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "capture/ffmpeg/writer.h"

namespace quillora_capture::ffmpeg {

namespace {

// The numbers ffmpeg's expressions printed at one level: lines that hold nothing but the number
// after the level's tag.
std::vector<double> numbers_told(std::string_view text, std::string_view tag) {
    std::vector<double> out;
    for (size_t at = text.find(tag); at != std::string_view::npos; at = text.find(tag, at + 1)) {
        std::string_view rest = text.substr(at + tag.size());
        rest = rest.substr(0, rest.find('\n'));
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ')) rest.remove_suffix(1);
        double v = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
        if (ec == std::errc() && end == rest.data() + rest.size() && !rest.empty()) out.push_back(v);
    }
    return out;
}

}  // namespace

std::optional<double> first_grab_told(std::string_view text) {
    auto told = numbers_told(text, "[info] ");
    if (told.empty()) return std::nullopt;
    return told.front();
}

double longest_gap_told(std::string_view text) {
    auto told = numbers_told(text, "[warning] ");
    return told.empty() ? 0 : *std::ranges::max_element(told);
}

long long frames_left_out(double first_grab, double duration, uint32_t fps, long long written) {
    if (written <= 0 || fps == 0) return 0;
    double steps = std::round((duration - std::max(0.0, first_grab)) * double(fps));
    return std::max(0LL, static_cast<long long>(steps) - written);
}

}  // namespace quillora_capture::ffmpeg
