/*
 * Turns one recording into a Transcript by way of an HTTP speech-to-text gateway. transcribe()
 * checks the options, finds ffmpeg and decodes the whole sound into memory, then encodes and posts
 * it piece by piece, adding each answer's words to one list. A language detected in one answer is
 * kept in Sent and goes with the later pieces, so the pieces have to be sent in order. Captions
 * and speakers are worked out once, after the last piece. A failure at any step ends the job
 * without a partial transcript.
 */
#include "transcribe/transcribe.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "base/json_dom.h"
#include "desktop_kit/services/gateway.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/sound/audio_tracks.h"
#include "export/sound/sound.h"
#include "transcribe/answer.h"
#include "transcribe/multipart.h"
#include "transcribe/sound.h"

namespace quillora_transcribe {
namespace fs = std::filesystem;
using quillora_core::transcript::Transcript;
using quillora_core::transcript::Word;

namespace {

base::Result<fs::path> find_ffmpeg(Progress& progress, const std::atomic<bool>& cancel) {
    if (auto found = quillora_export::ffmpeg()) return *found;
    auto on_progress = [&](float f) {
        // std::clamp lets NaN through, and converting NaN to an integer is undefined, so it counts
        // as 0 here.
        const float clamped = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
        progress.permille = static_cast<uint32_t>(clamped * 1000.0f);
    };
    auto downloaded = quillora_export::ensure_ffmpeg(on_progress, [&] { return cancel.load(); });
    if (downloaded) return *downloaded;
    // A download given up because the person cancelled is a cancel, not a failure to show.
    if (cancel.load()) return std::unexpected(Cancelled());
    return base::fail(quillora_export::text(downloaded.error()));
}

// What send_piece needs for each piece. The base is the resolved address, as options.gateway may
// be empty, and language may be filled in partway through the job.
struct Sent {
    Options options;
    std::string base;
    std::optional<std::string> language;
};

// One piece: the form posted, the answer read as JSON.
base::Result<nlohmann::json> send_piece(const Sent& s, const std::string& mp3) {
    const std::string boundary = multipart::boundary(mp3.size(), static_cast<uint64_t>(::getpid()));
    std::vector<std::pair<std::string, std::string>> fields{
        {"model", s.options.region},
        {"response_format", "verbose_json"},
        {"timestamp_granularities[]", "word"},
        {"timestamp_granularities[]", "segment"},
    };
    if (s.language) fields.emplace_back("language", *s.language);
    quillora_export::http::Headers headers{
        {"Authorization", "Bearer " + s.options.credential},
        {"Content-Type", "multipart/form-data; boundary=" + boundary},
        {"X-Client-App", "tarnwick"},
        {"X-Task", "transcribe"},
    };
    const gateway::Access access{s.base, s.options.credential, s.options.limits};
    auto answer = TRY(gateway::post(access, std::string(transcriptions_path), headers,
                                    multipart::body(boundary, fields, mp3), answer_limit));
    // Judged before parsing, because an error's body need not be JSON.
    if (answer.status < 200 || answer.status > 299) return std::unexpected(status_error(answer.status, answer.body));
    auto read = base::json::parse_dom(answer.body);
    if (!read) return std::unexpected(base::context("zuro's transcript wasn't the JSON expected", read.error()));
    return std::move(*read);
}

}  // namespace

base::Result<Transcript> transcribe(const fs::path& file, const Options& options, Progress& progress,
                                    const std::atomic<bool>& cancel) {
    Sent sent{options, options.gateway.empty() ? desktop_kit::gateway::base() : options.gateway, std::nullopt};
    if (options.language) sent.language = TRY(language_code(*options.language));
    // Language and address are checked before ffmpeg is looked for, so a bad option costs no
    // download or decoding.
    TRY_VOID(gateway::check(sent.base));

    const fs::path ffmpeg = TRY(find_ffmpeg(progress, cancel));
    // A download may have left this near 1000; from here on it counts the sound sent.
    progress.permille = 0;

    auto tracks = quillora_export::sound::audio_tracks(ffmpeg, file);
    if (!tracks) return base::fail(quillora_export::text(tracks.error()));
    const std::string no_sound = file.string() + " has no sound to transcribe.";
    if (*tracks == 0) return base::fail(no_sound);
    const std::vector<float> samples = TRY(decode(ffmpeg, file, quillora_export::sound::source(0, *tracks)));
    // A track can exist and still decode to nothing, which gets the same error as having no track.
    if (samples.empty()) return base::fail(no_sound);

    std::vector<Word> words;
    // Relies on piece_end returning more than start, or the loop would not advance.
    for (size_t start = 0; start < samples.size();) {
        if (cancel.load()) return std::unexpected(Cancelled());
        const size_t end = piece_end(samples, start);
        const std::string mp3 = TRY(encode(ffmpeg, std::span(samples).subspan(start, end - start)));
        const nlohmann::json answer = TRY(send_piece(sent, mp3));
        // If an answer yields no language, this stays unset and the next piece's answer is asked
        // again.
        if (!sent.language) sent.language = detected_language(answer);
        // Times in an answer count from the start of its piece, so the piece's own start in
        // seconds is passed along: a start of 600 * sample_rate gives 600.0.
        auto piece = words_of(answer, static_cast<double>(start) / static_cast<double>(sample_rate));
        words.insert(words.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
        const float done = std::min(static_cast<float>(end) / static_cast<float>(samples.size()), 1.0f);
        progress.permille = static_cast<uint32_t>(done * 1000.0f);
        start = end;
    }

    Transcript transcript;
    transcript.language = sent.language.value_or("");
    transcript.model = "zuro " + options.region;
    // Grouped over the joined words, so a caption isn't forced to end where a piece does.
    transcript.segments = quillora_core::transcript::captions(words, caption_budget);
    // Any other number of tracks leaves the segments without speakers.
    if (*tracks == 2) TRY_VOID(label_speakers(ffmpeg, file, transcript.segments));
    return transcript;
}

}  // namespace quillora_transcribe
