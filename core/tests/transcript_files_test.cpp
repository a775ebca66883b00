// The caption files as outside parsers read them: ffmpeg for SubRip, the W3C parser for WebVTT.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "base/files.h"
#include "base/json_read.h"
#include "base/process.h"
#include "base/text.h"
#include "core/transcript_captions.h"
#include "core/tests/vtt_validator.h"

using namespace quillora_core::transcript;
namespace fs = std::filesystem;
namespace process = base::process;

namespace {

// The path is set before the constructor body runs and carries the process id, so test programs
// running side by side do not share a folder. The destructor also clears it when an ASSERT leaves
// the test early.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("quillora-caption-files-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// A conversation of two speakers grouped as the transcription groups words, running past the
// first hour, with French spacing, symbols WebVTT escapes, and a multi-line segment.
std::vector<Segment> conversation() {
    const char* lines[] = {
        "Bonjour à tous\u00a0! Aujourd'hui on enregistre l'écran.",
        "Great, so what are we building today?",
        "A small tool: it turns recordings into videos & captions --> nicely, 1 < 2.",
        "Ça marche\u202f? Oui, ça marche très bien.",
        "Σήμερα 東京 straße — and emoji 🎬 too.",
    };
    std::vector<Word> words;
    // Ten seconds before the hour, so the third line's words cross 3600 s and the timestamps need
    // an hours field.
    double t = 3590;
    for (const char* line : lines) {
        for (auto w : base::text::split_white(line)) {
            words.push_back({std::string(w), t, t + 0.3});
            t += 0.4;
        }
        // Added to the 0.1 s between words, this leaves 1.6 s of silence between two lines.
        t += 1.5;
    }
    auto segments = captions(words, 42);
    // Labels run You, Guest, You, You, Guest, giving both speaker changes and neighbours with the
    // same speaker. The two segments inserted below come later and do not shift this pattern.
    for (size_t i = 0; i < segments.size(); ++i) segments[i].speaker = i % 3 == 1 ? Speaker::Guest : Speaker::You;
    segments.insert(segments.begin(), Segment{0.25, 2.5, "  Two lines\nof one cue  ", Speaker::You});
    segments.insert(segments.begin() + 1, Segment{2.5, 3, " \u00a0", std::nullopt});  // gets no cue
    return segments;
}

// The segments that should get a cue, in their order, so that cue i can be compared with element
// i.
std::vector<Segment> cued(const std::vector<Segment>& segments) {
    std::vector<Segment> out;
    for (const auto& s : segments)
        if (!base::text::trim(s.text).empty()) out.push_back(s);
    return out;
}

// Applied to ffmpeg's output only: a CR written by srt itself would still fail the comparison.
std::string without_cr(std::string text) {
    std::erase(text, '\r');
    return text;
}

}  // namespace

TEST(CaptionFiles, SubRipReadsBackThroughFfmpeg) {
    ASSERT_TRUE(process::find_program("ffmpeg")) << "ffmpeg is needed (make setup installs it)";
    TempDir dir;
    const auto segments = conversation();
    const std::string text = srt(segments);
    ASSERT_TRUE(base::files::write_atomic(dir.path / "captions.srt", text));
    auto r = process::run({.argv = {"ffmpeg", "-nostdin", "-v", "error", "-i", (dir.path / "captions.srt").string(),
                                    "-f", "srt", "-"},
                           .timeout = std::chrono::seconds(30)});
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_TRUE(r->ok()) << r->error;
    // ffmpeg can report a problem in its input and still exit with 0, so its error output must be
    // empty too.
    EXPECT_EQ(r->error, "");
    // ffmpeg writes line breaks inside a cue as CR LF; everything else comes back as written.
    EXPECT_EQ(without_cr(r->output), text);
}

TEST(CaptionFiles, WebVTTPassesTheW3CParser) {
    ASSERT_TRUE(vtt_validator::available()) << "node and npm are needed (make setup installs them)";
    const fs::path validators = vtt_validator::prepared(QUILLORA_CORE_BUILD_DIR);
    // A failed install is recorded by an EXPECT inside prepared, which does not stop this test, so
    // it ends here before node runs without the parser.
    if (HasFailure()) return;
    TempDir dir;
    const auto segments = conversation();
    ASSERT_TRUE(base::files::write_atomic(dir.path / "captions.vtt", vtt(segments)));
    ASSERT_TRUE(base::files::write_atomic(dir.path / "empty.vtt", vtt({})));
    auto r = process::run({.argv = {"node", (validators / "validate_vtt.js").string(), (dir.path / "captions.vtt").string(),
                                    (dir.path / "empty.vtt").string()},
                           .timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_TRUE(r->ok()) << r->output << r->error;

    // The script's answer for captions.vtt is the first line. Without a line feed this is npos:
    // the whole output is parsed below, and the last check fails.
    const size_t newline = r->output.find('\n');
    auto tree = base::json::parse(std::string_view(r->output).substr(0, newline));
    ASSERT_TRUE(tree) << r->output;
    EXPECT_TRUE(tree->find("errors")->items.empty()) << r->output;
    const auto& cues = tree->find("cues")->items;
    const auto expected = cued(segments);
    // This must stop the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(cues.size(), expected.size());
    for (size_t i = 0; i < cues.size(); ++i) {
        EXPECT_EQ(cues[i].find("text")->text, caption(expected[i], true));
        // WebVTT times have three decimals, so rounding moves a time by at most half a
        // millisecond.
        EXPECT_NEAR(std::stod(cues[i].find("start")->text), expected[i].start, 0.0005);
        EXPECT_NEAR(std::stod(cues[i].find("end")->text), expected[i].end, 0.0005);
    }
    // Searching from the line feed keeps the first file's result from matching. A file without
    // segments must parse with neither errors nor cues.
    EXPECT_NE(r->output.find(R"({"errors":[],"cues":[]})", newline), std::string::npos) << r->output;
}
