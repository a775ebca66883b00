#pragma once
// The person's choices kept between runs, "settings.json" in the data folder. The file is never
// required: a missing or malformed one gives the defaults.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillora::settings {

// What a new recording captures.
enum class SourceKind { Screen, Window, Area };

// The AI gateway region for transcription and chapter titles.
enum class AiRegion { Europe, China, Usa };

// The gateway's identifier of a region: "europe", "china", "usa".
std::string_view region_id(AiRegion region);

struct Settings {
    SourceKind source = SourceKind::Screen;
    bool system_audio = false;
    bool keep_old_app = false;
    std::optional<double> sidebar_width;  // none until the person first drags the sidebar's edge
    bool allow_mcp_recording = true;
    AiRegion ai_region = AiRegion::China;
    // On Wayland: the desktop's tokens that let a recording of a screen (or an area) and of a
    // window skip the desktop's dialog, so the person answers it once per kind of source.
    std::optional<std::string> screen_share_token;
    std::optional<std::string> window_share_token;

    // The file's settings; the defaults when there is no file or it can't be read whole.
    static Settings load();
    // Writes the whole record; without a configuration folder nothing is written.
    base::Result<void> save() const;

    bool operator==(const Settings&) const = default;
};

// Forgets a desktop's token that failed, whichever kind of source it was kept for, so it is never
// sent again; whether the settings held it.
bool forget_share_token(Settings& settings, const std::string& token);

// Whether assistants may record, read from the file now. A file that is there but can't be read
// or parsed counts as off: the person may have turned it off in it, and a broken file must not
// turn that into on. No file (or no configuration folder) gives the default, on.
bool recording_allowed();

// "settings.json" in the data folder; none when the system has no configuration folder.
std::optional<std::filesystem::path> path();

// The file's text: indented by two spaces, every key present (the desktop's share tokens only
// when given), no line feed at the end.
std::string to_json(const Settings& settings);
// Strict reading: missing keys take their defaults, unknown keys are skipped, anything else
// wrong fails the whole text.
base::Result<Settings> parse(std::string_view text);

}  // namespace quillora::settings
