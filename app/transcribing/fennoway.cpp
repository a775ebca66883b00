/*
 * Hands an exported video, its title and its transcript to Fennoway by writing one hand-off file
 * and then starting that program. The short overload supplies the folder, the time and the site;
 * the long one takes them as arguments, which lets tests fix them. Inputs are checked first, the
 * file is written next and the launch comes last, so a started Fennoway finds the file already in
 * place.
 */
#include "app/transcribing/transcribing.h"

#include <system_error>

#include "base/files.h"
#include "desktop_kit/foundation/addresses.h"
#include "desktop_kit/library/item.h"
#include "desktop_kit/services/handoff.h"
#include "desktop_kit/updates/launch.h"
#include "export/job/settings.h"

namespace quillora::transcribing {
namespace fs = std::filesystem;
using base::json::Kind;
using base::json::Value;

namespace {

Value text(std::string s) { return Value{.kind = Kind::String, .text = std::move(s)}; }

}  // namespace

Outcome<fs::path> send_to_fennoway(const fs::path& video, std::string_view title, const std::optional<fs::path>& folder,
                                   uint64_t now, std::string_view site) {
    if (!base::files::is_file(video)) return std::unexpected(video.string() + " isn't there any more: export the take again.");
    // The first caption path is the SubRip file beside the video: Demo take.mp4 gives Demo
    // take.srt.
    const fs::path srt = quillora_export::caption_files(video)[0];
    if (!base::files::is_file(srt)) return std::unexpected("Export the video with captions first: Fennoway drafts from its transcript.");
    if (!folder) return std::unexpected("This computer has no settings folder to hand the video over through");

    // "from" and "at" are added by the hand-off, which writes the keys sorted and renames the
    // whole file into place.
    Value value{.kind = Kind::Object,
                .keys = {"media", "title", "transcript"},
                .items = {text(video.string()), text(std::string(title)), text(srt.string())}};
    auto written = desktop_kit::handoff::send_in(*folder, "fennoway", "repurpose", "quillora", std::move(value), now);
    if (!written) return std::unexpected(written.error().text);
    // A failed launch is reported as an error although the file is already written. It stays
    // there, and sending again replaces it.
    if (!desktop_kit::launch::open_app("fennoway", site))
        return std::unexpected("Fennoway isn't installed: get it at " + std::string(site) + "/en/apps/fennoway, then send again.");
    return *written;
}

Outcome<fs::path> send_to_fennoway(const fs::path& video, std::string_view title) {
    return send_to_fennoway(video, title, desktop_kit::handoff::folder(), desktop_kit::library::now(),
                            desktop_kit::addresses::site);
}

}  // namespace quillora::transcribing
