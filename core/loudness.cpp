/*
 * Holds the sound levels of a take on their way between memory and a JSON file, and estimates its
 * background noise from them. Saving turns the levels into text and replaces the file atomically;
 * loading reads the file within a size bound and parses that text. Both directions share
 * `max_loudness_bytes`, so a file that was saved is never too large to load.
 */
#include <algorithm>

#include "base/files.h"
#include "base/json_read.h"
#include "base/json_write.h"
#include "base/numbers.h"
#include "core/blanks.h"

namespace quillora_core::blanks {

std::optional<float> Loudness::noise_floor() const {
    std::vector<float> levels;
    levels.reserve(db.size());
    // The comparison also drops NaN levels, which would otherwise take up places in the ranking
    // below.
    for (float level : db)
        if (level > -100.0f) levels.push_back(level);
    if (levels.empty()) return std::nullopt;
    // The level a tenth of the way up from the quietest: of 50 kept levels k is 5, the sixth
    // quietest; with fewer than 10, k is 0, the quietest.
    size_t k = levels.size() / 10;
    // Only position k has to be in its sorted place, so a full sort isn't needed.
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(k), levels.end(),
                     [](float a, float b) { return base::num::total_less(a, b); });
    return levels[k];
}

std::string to_json(const Loudness& loudness) {
    base::json::Writer w(false);
    w.begin_object();
    w.key("window"), w.f64(loudness.window);
    w.key("db");
    w.begin_array();
    for (float level : loudness.db) w.f32(level);
    w.end_array();
    w.end_object();
    return std::move(w.out);
}

base::Result<Loudness> parse_loudness(std::string_view text) {
    auto tree = TRY(base::json::parse(text));
    base::json::Reader r{text, {}};
    base::json::Object o(r, tree, "loudness");
    Loudness loudness;
    loudness.window = o.f64("window");
    if (const base::json::Value* levels = o.need("db"))
        loudness.db = r.list<float>(*levels, "db", [&](const base::json::Value& v) { return r.f32(v, "level"); });
    // The reads above note a failure in the reader instead of returning, so the levels may be half
    // filled until this check passes.
    TRY_VOID(r.result());
    return loudness;
}

base::Result<Loudness> load_loudness(const std::filesystem::path& path) {
    auto text = TRY(base::files::read(path, max_loudness_bytes, base::files::Links::Refuse));
    return parse_loudness(text);
}

base::Result<void> save_loudness(const std::filesystem::path& path, const Loudness& loudness) {
    const std::string text = to_json(loudness);
    if (text.size() > max_loudness_bytes)
        return base::fail("the sound levels would be larger than " + std::to_string(max_loudness_bytes >> 20) +
                          " MiB, more than can be read again");
    return base::files::write_atomic(path, text);
}

}  // namespace quillora_core::blanks
