/*
 * Writes the caption files for a video from a take's stored transcript, and prepares what ffmpeg
 * needs to draw captions. write_captions returns the SRT text it wrote, the kind of text
 * make_captions_folder puts into a temporary folder that lasts as long as its CaptionsFolder.
 * has_filter tells whether an ffmpeg can draw them, and missing_libass and is_missing_libass make
 * and recognise the error for one that can't.
 */
#include "export/job/captions.h"

#include <random>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "base/files.h"
#include "core/transcript.h"
#include "core/transcript_captions.h"
#include "export/common/paths.h"
#include "export/ffmpeg/tools.h"
#include "export/job/settings.h"

namespace quillora_export {

namespace fs = std::filesystem;

namespace {

// Both the message people see and the mark is_missing_libass compares with, so the two uses must
// share this constant.
constexpr std::string_view no_libass =
    "This ffmpeg can't draw captions (it was built without libass). The caption files were written.";

Result<void> write_file(const fs::path& path, std::string_view text) {
    auto written = base::files::write_atomic(path, text);
    if (!written) return std::unexpected(context("Writing " + paths::text_of(path), failed(written.error())));
    return {};
}

}  // namespace

// Reads ffmpeg's own filter list. A program that can't be started counts as having no such filter.
bool has_filter(const fs::path& ffmpeg) {
    auto command = tools::command(ffmpeg);
    command.argv.insert(command.argv.end(), {"-hide_banner", "-filters"});
    command.input = base::process::In::Null;
    command.output = base::process::Out::Collect;
    command.error = base::process::Out::Collect;
    auto ran = base::process::run(command);
    if (!ran) return false;
    // The exit status says nothing here: a listing is a listing.
    const std::string listing = paths::text_of(fs::path(ran->output));
    std::string_view rest = listing;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // " T.C subtitles  V->V  Render text subtitles …": the name is the second word.
        constexpr std::string_view blanks = " \t\v\f\r";
        // Finds the first word's start, its end, then the second word's start: 1, 4 and 5 in the
        // line above. The name then runs to the blank at 14, giving "subtitles".
        size_t word = line.find_first_not_of(blanks);
        if (word != std::string_view::npos) {
            word = line.find_first_of(blanks, word);
            if (word != std::string_view::npos) word = line.find_first_not_of(blanks, word);
        }
        if (word != std::string_view::npos) {
            const size_t stop = line.find_first_of(blanks, word);
            // The whole word must match, so a filter that only mentions subtitles in its
            // description doesn't count.
            if (line.substr(word, stop == std::string_view::npos ? stop : stop - word) == "subtitles") return true;
        }
        // The last line may lack a line break; without this exit, npos + 1 would wrap to 0 and the
        // loop would never end.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// Fails before writing anything when the transcript can't be loaded or has no segments. A later
// failure leaves the files already written in place.
Result<CaptionTexts> write_captions(const fs::path& take, const quillora_core::blanks::Timeline& timeline,
                                    double speed, const fs::path& video) {
    namespace tr = quillora_core::transcript;
    const auto transcript = tr::Transcript::load(take / "transcript.json");
    if (!transcript || transcript->segments.empty())
        return std::unexpected(failed("The take has no transcript yet: transcribe it before exporting captions."));
    const auto files = caption_files(video);
    CaptionTexts texts{.srt = tr::srt(transcript->in_video(timeline, speed))};
    TRY_VOID(write_file(files[0], texts.srt));
    TRY_VOID(write_file(files[1], tr::vtt(transcript->in_video(timeline, speed))));
    const auto chapters = transcript->chapters_in_video(timeline, speed);
    // YouTube needs at least three chapters, so a shorter list writes no file and is no error.
    if (chapters.size() >= 3) TRY_VOID(write_file(files[2], tr::youtube_chapters(chapters)));
    return texts;
}

Error missing_libass() { return failed(std::string(no_libass)); }

// Matches only the bare error: one whose chain holds any further text is not recognised.
bool is_missing_libass(const Error& error) {
    return error.kind == ErrorKind::Failed && error.chain.size() == 1 && error.chain.front() == no_libass;
}

// An empty path means no folder was made. A removal error is dropped, as a destructor has nobody
// to report it to.
CaptionsFolder::~CaptionsFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
}

Result<void> make_captions_folder(CaptionsFolder& folder, const std::string& srt) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(failed(ec.message()));
    fs::create_directories(base, ec);
    if (ec) return std::unexpected(failed(ec.message()));
    // A fresh name each time, made only if nobody holds it: another user can't plant the
    // folder, and two exports of one process never share their captions.
    std::random_device random;
    const std::string prefix = "quillora-captions-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path p = base / (prefix + std::to_string(std::uniform_int_distribution<uint32_t>()(random)));
        // False without an error means the folder already exists, so another number is tried; a
        // real error ends the search below.
        if (fs::create_directory(p, ec)) {
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
            // Set before the captions are written, so that if writing fails the caller's
            // CaptionsFolder still removes the folder. When no absolute path can be had, the path
            // as built serves instead.
            folder.path = fs::absolute(p, ec);
            if (ec) folder.path = p;
            auto written = base::files::write_atomic(folder.path / "captions.srt", srt, 0600);
            if (!written) return std::unexpected(failed(written.error()));
            return {};
        }
        if (ec) return std::unexpected(failed(ec.message()));
    }
    return std::unexpected(failed("Making a temporary folder: every name tried was taken"));
}

}  // namespace quillora_export
