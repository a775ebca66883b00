/*
 * Turns the settings into JSON text and back, and moves that text between memory and one file.
 * Nothing is cached: load and recording_allowed read the file anew at each call. They part ways on
 * a file that can't be read or parsed, where load gives the defaults and recording_allowed answers
 * no. Names written by to_json must stay ones that parse accepts, or a saved file fails as a whole
 * and its choices are lost on loading.
 */
#include "app/shell/settings.h"

#include <system_error>

#include "app/shell/data_dir.h"
#include "base/files.h"
#include "base/json_read.h"
#include "base/json_write.h"

namespace quillora::settings {
namespace fs = std::filesystem;

namespace {

std::string_view source_name(SourceKind s) {
    switch (s) {
        case SourceKind::Screen: return "Screen";
        case SourceKind::Window: return "Window";
        case SourceKind::Area: return "Area";
    }
    return "Screen";
}

// The file's spelling, capitalised, which parse matches; region_id gives the gateway's lower-case
// one, and the two must not be swapped.
std::string_view region_name(AiRegion r) {
    switch (r) {
        case AiRegion::Europe: return "Europe";
        case AiRegion::China: return "China";
        case AiRegion::Usa: return "Usa";
    }
    return "China";
}

}  // namespace

std::string_view region_id(AiRegion region) {
    switch (region) {
        case AiRegion::Europe: return "europe";
        case AiRegion::China: return "china";
        case AiRegion::Usa: return "usa";
    }
    return "china";
}

std::optional<fs::path> path() {
    auto dir = configured_data_dir();
    if (!dir) return std::nullopt;
    return *dir / "settings.json";
}

std::string to_json(const Settings& s) {
    base::json::Writer w(true);
    w.begin_object();
    w.key("source");
    w.string(source_name(s.source));
    w.key("system_audio");
    w.boolean(s.system_audio);
    w.key("keep_old_app");
    w.boolean(s.keep_old_app);
    w.key("sidebar_width");
    if (s.sidebar_width) w.f64(*s.sidebar_width);  // a width that is not finite comes out as null
    else w.null();
    w.key("allow_mcp_recording");
    w.boolean(s.allow_mcp_recording);
    w.key("ai_region");
    w.string(region_name(s.ai_region));
    // Only a Wayland desktop gives them: elsewhere the file keeps its usual keys.
    if (s.screen_share_token) {
        w.key("screen_share_token");
        w.string(*s.screen_share_token);
    }
    if (s.window_share_token) {
        w.key("window_share_token");
        w.string(*s.window_share_token);
    }
    w.end_object();
    return std::move(w.out);
}

base::Result<Settings> parse(std::string_view text) {
    auto tree = TRY(base::json::parse(text));
    base::json::Reader r{text, {}};
    base::json::Object o(r, tree, "settings");
    // Starts from the defaults, so a key missing from the text leaves its field as declared.
    Settings s;
    if (auto v = o.get("source"))
        s.source = r.variant<SourceKind>(*v, "source", {{"Screen", SourceKind::Screen},
                                                         {"Window", SourceKind::Window},
                                                         {"Area", SourceKind::Area}});
    s.system_audio = o.boolean_or("system_audio", s.system_audio);
    s.keep_old_app = o.boolean_or("keep_old_app", s.keep_old_app);
    s.sidebar_width = o.f64_nullable("sidebar_width");
    s.allow_mcp_recording = o.boolean_or("allow_mcp_recording", s.allow_mcp_recording);
    if (auto v = o.get("ai_region"))
        s.ai_region = r.variant<AiRegion>(*v, "ai_region", {{"Europe", AiRegion::Europe},
                                                             {"China", AiRegion::China},
                                                             {"Usa", AiRegion::Usa}});
    for (auto [key, token] : {std::pair{"screen_share_token", &s.screen_share_token},
                              std::pair{"window_share_token", &s.window_share_token}})
        if (o.present(key)) *token = o.string(key);
    // Wrong values met above are gathered in `r`, and this one check turns them into a failure, so
    // no half-read record gets out.
    TRY_VOID(r.result());
    return s;
}

// Changes only the record in memory; the caller has to save it for the token to leave the file.
bool forget_share_token(Settings& s, const std::string& token) {
    bool held = false;
    for (auto* kept : {&s.screen_share_token, &s.window_share_token}) {
        // An empty slot differs from every string, even an empty one. Both slots are looked at, as
        // they may hold the same token.
        if (*kept != token) continue;
        kept->reset();
        held = true;
    }
    return held;
}

Settings Settings::load() {
    auto file = path();
    if (!file) return {};
    auto text = base::files::read(*file);
    if (!text) return {};
    return parse(*text).value_or(Settings{});
}

bool recording_allowed() {
    auto file = path();
    if (!file) return Settings{}.allow_mcp_recording;
    std::error_code ec;
    // Only a file known to be absent gives the default. When the look itself fails, on a folder
    // without access for instance, `ec` is set and the read below decides.
    if (!fs::exists(*file, ec) && !ec) return Settings{}.allow_mcp_recording;
    auto text = base::files::read(*file);
    if (!text) return false;
    auto parsed = parse(*text);
    return parsed && parsed->allow_mcp_recording;
}

base::Result<void> Settings::save() const {
    auto file = path();
    // Having nowhere to write counts as success, so the caller sees no error.
    if (!file) return {};
    std::error_code ec;
    fs::create_directories(file->parent_path(), ec);  // a failure shows in the write below
    // Replaced whole through a temporary file, so a reader in another process or a crash midway
    // never finds half a file.
    return base::files::write_atomic(*file, to_json(*this));
}

}  // namespace quillora::settings
