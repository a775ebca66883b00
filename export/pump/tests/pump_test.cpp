/*
 * Runs the pump and the whole pass against real child processes, with cat and small shell scripts
 * in the roles of decoder and encoder. Each input frame is one flat grey, so a single output byte
 * tells which frame came out and how far it was faded. Some tests call pump directly to check
 * cuts, fades, ordering and cancelling. Others go through run_pass with a fake ffmpeg script and
 * check whose words end up in the error.
 */
#include "export/pump/pump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "export/pump/export_pass.h"
#include "export/tests/export_fixture.h"

namespace {

using namespace quillora_export;
namespace proc = base::process;
using test_support::TempFolder;

constexpr uint32_t W = 16, H = 8;
// 16 · 8 · 4 = 512 bytes, the step by which the output is cut back into frames.
constexpr size_t frame_bytes = W * H * 4;

// Opaque grey frames, one level each, so whatever the compositor samples shows that level.
std::string grey_frames(const std::vector<uint8_t>& levels) {
    std::string bytes;
    for (uint8_t v : levels)
        for (size_t i = 0; i < W * H; ++i) bytes += {char(v), char(v), char(v), char(255)};
    return bytes;
}

// State of its own for each run: a temporary folder, a scene, a compositor, a progress count and a
// cancel flag. Tests that need special processes skip `run` and hand these members to the pump
// themselves.
struct Rig {
    TempFolder folder;
    quillora_render::Scene scene;
    quillora_render::compose::Compositor compositor;
    Progress progress;
    std::atomic<bool> cancel{false};

    Rig() {
        export_fixture::Recording r{.width = W, .height = H, .seconds = 1};
        scene = quillora_render::Scene::create(export_fixture::plain_project(r), {});
        // The compositor draws at the decode size, so an output frame has as many bytes as an
        // input frame.
        compositor = *quillora_render::compose::Compositor::with_image(scene, W, H, std::nullopt);
    }

    // Pumps `frames` through `cat` processes and answers what reached the encoder.
    std::pair<Result<void>, std::string> run(const std::string& frames, const quillora_core::blanks::Timeline& timeline,
                                             uint32_t fade, unsigned composers = 0) {
        test_support::write_text(folder / "in.bin", frames);
        auto decoder = proc::spawn({.argv = {"cat", (folder / "in.bin").string()}, .output = proc::Out::Stream});
        // With `sh -c`, the argument after the script becomes `$0`, so the path reaches the
        // redirection without being parsed as shell code.
        auto encoder = proc::spawn({.argv = {"sh", "-c", "cat > \"$0\"", (folder / "out.bin").string()},
                                    .input = proc::In::Pipe});
        // At a decode rate of 10, frame n sits at n / 10 seconds on the timeline.
        Pumping p{.decode_width = W, .decode_height = H, .fade_frames = fade, .decode_rate = 10,
                  .composers = composers};
        auto result = pump(*decoder, *encoder, scene, timeline, compositor, p, progress, cancel);
        (void)proc::wait(*decoder);
        (void)proc::wait(*encoder);
        // Read only after the encoder has been waited for, because until then cat may still be
        // writing the file.
        return {result, test_support::read_text(folder / "out.bin")};
    }
};

quillora_core::blanks::Timeline ranges(std::vector<std::pair<double, double>> r) { return {.ranges = std::move(r)}; }

// The grey level of each output frame, read from its first pixel.
std::vector<int> levels_of(const std::string& out) {
    std::vector<int> levels;
    // An incomplete last frame is left out. The cast keeps levels above 127 from turning negative
    // where char is signed.
    for (size_t at = 0; at + frame_bytes <= out.size(); at += frame_bytes) levels.push_back(uint8_t(out[at]));
    return levels;
}

TEST(Pump, FadeWeightsAfterACut) {
    std::vector<uint32_t> weights;
    for (uint32_t left = 6; left >= 1; --left) weights.push_back(fade_weight(6, left));
    // Six fading frames divide 256 into seven steps, rounded down: 256 / 7 = 36.57 gives 36, and 6
    // · 256 / 7 = 219.43 gives 219. Neither end, 0 or 256, is among them, so each of the six is a
    // real mix. A single fading frame gets 256 / 2 = 128.
    EXPECT_EQ(weights, (std::vector<uint32_t>{36, 73, 109, 146, 182, 219}));
    EXPECT_EQ(fade_weight(1, 1), 128u);
}

TEST(Pump, CrossfadeMixesEveryByteOverTheShorterBuffer) {
    std::vector<uint8_t> current{0, 255, 100, 200, 7};
    const std::vector<uint8_t> from{255, 0, 100, 0};
    // The first byte works out as (255 · 192 + 0 · 64) >> 8 = 48960 >> 8 = 191, and the second as
    // 16320 >> 8 = 63.
    crossfade(current, from, 64);
    // (from · 192 + current · 64) >> 8; the fifth byte has no partner and stays.
    EXPECT_EQ(current, (std::vector<uint8_t>{191, 63, 100, 50, 7}));
}

TEST(Pump, DropsCutFramesAndFadesAfterEachCutOnly) {
    Rig rig;
    std::vector<uint8_t> levels{10, 20, 40, 60, 80, 100, 120, 140, 160, 180};
    // Frames at 10 per second: 1 and 2 shown, a cut, then 5 to 9; a half frame trails.
    std::string frames = grey_frames(levels) + std::string(frame_bytes / 2, '\x7f');
    // Frame 0 lies before the first range and is dropped too, but that starts no fade: level 20 is
    // expected unmixed.
    auto [result, out] = rig.run(frames, ranges({{0.1, 0.3}, {0.5, 1.0}}), 3);
    ASSERT_TRUE(result) << text(result.error());
    // The trailing half frame must not reach the encoder.
    ASSERT_EQ(out.size() % frame_bytes, 0u);
    auto mix = [](int from, int to, int w) { return (from * (256 - w) + to * w) >> 8; };
    // Level 40 is the last one shown before the cut, so the three fading frames mix from it with
    // weights of 64, 128 and 192, giving 55, 80 and 115. The frames after them are plain again.
    std::vector<int> expected{20, 40, mix(40, 100, 64), mix(40, 120, 128), mix(40, 140, 192), 160, 180};
    auto got = levels_of(out);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1) << "frame " << i;
    // Two frames from the first range and five from the second; dropped frames don't count as
    // done.
    EXPECT_EQ(rig.progress.done.load(), 7u);
}

TEST(Pump, SameFramesWithOneComposerOrMany) {
    std::vector<uint8_t> levels;
    // Levels run from 0 to 234 in steps of 6, all different, so a swapped or repeated frame would
    // show.
    for (int i = 0; i < 40; ++i) levels.push_back(uint8_t(i * 6));
    const auto frames = grey_frames(levels);
    // The first cut drops frames 10 to 12 and the second only frame 25. Twelve frames lie between
    // them, enough for the six-frame fade to end, and the second fade needs a new frozen frame
    // while several composers are at work.
    const auto timeline = ranges({{0.0, 1.0}, {1.3, 2.5}, {2.6, 4.0}});
    Rig one, many;
    auto serial = one.run(frames, timeline, 6, 1);
    auto parallel = many.run(frames, timeline, 6, 4);
    ASSERT_TRUE(serial.first && parallel.first);
    // A mismatch here prints short lists of levels; the byte comparison below is the stricter
    // check.
    EXPECT_EQ(levels_of(serial.second), levels_of(parallel.second));
    EXPECT_EQ(serial.second, parallel.second);
}

TEST(Pump, NothingShownGivesTheNoFramesText) {
    Rig rig;
    // With no ranges, all three decoded frames are dropped and the encoder's file stays empty.
    auto [result, out] = rig.run(grey_frames({1, 2, 3}), ranges({}), 3);
    ASSERT_FALSE(result);
    EXPECT_EQ(text(result.error()), no_frames);
    EXPECT_TRUE(out.empty());
}

TEST(Pump, CancelStopsBeforeReading) {
    Rig rig;
    // Raised before the pump starts, so even frames inside the shown range must not come out.
    rig.cancel = true;
    auto [result, out] = rig.run(grey_frames({1, 2, 3}), ranges({{0, 1}}), 3);
    ASSERT_FALSE(result);
    EXPECT_TRUE(is_cancelled(result.error()));
    EXPECT_TRUE(out.empty());
}

TEST(Pump, MissingPipesAreNamed) {
    Rig rig;
    // The decoder is spawned without a stream to read, while the encoder does have its input pipe,
    // so the error has to name the decoder's side.
    auto no_output = proc::spawn({.argv = {"true"}, .output = proc::Out::Null});
    auto with_input = proc::spawn({.argv = {"cat"}, .input = proc::In::Pipe, .output = proc::Out::Null});
    auto result = pump(*no_output, *with_input, rig.scene, ranges({{0, 1}}), rig.compositor,
                       {.decode_width = W, .decode_height = H}, rig.progress, rig.cancel);
    ASSERT_FALSE(result);
    EXPECT_EQ(text(result.error()), "decoder output");
}

TEST(Pump, AnEncoderThatQuitsGivesItsOwnWordsNotADeadProcess) {
    Rig rig;
    test_support::write_text(rig.folder / "in.bin", grey_frames(std::vector<uint8_t>(4000, 9)));
    // The fake ffmpeg: "decode" prints the frames, "encode" complains and quits at once.
    const auto fake = rig.folder / "ffmpeg";
    // The first argument picks the role, so one script plays both programs; for decoding, the
    // second is the file of frames.
    test_support::write_text(fake, "#!/bin/sh\ncase \"$1\" in\n decode) cat \"$2\";;\n"
                                   " encode) echo boom >&2; exit 1;;\nesac\n");
    // The file has to be executable before the pass can start it as a program.
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    Pass pass{.ffmpeg = fake, .decoder = {"decode", (rig.folder / "in.bin").string()}, .encoder = {"encode"}};
    // 4000 frames at 10 per second last 400 s, and the range shows the first 100 s of them: 1000
    // frames, or 512,000 bytes, for an encoder that reads nothing.
    auto result = run_pass(pass, rig.scene, ranges({{0, 100}}), rig.compositor,
                           {.decode_width = W, .decode_height = H, .decode_rate = 10}, rig.progress, rig.cancel);
    ASSERT_FALSE(result);
    const std::string said = text(result.error());
    // More frames than the pipe holds, so a write meets the closed pipe; the encoder's failure
    // is the cause.
    EXPECT_EQ(said, "Encoding failed: boom");
}

TEST(Pump, AnEncoderThatStopsReadingIsLeftToEndOnItsOwn) {
    // `exec 0<&-` closes the script's standard input while the shell lives on, so the writer can
    // meet a broken pipe before the encoder has ended. Which error is right depends on how the
    // encoder exits: its own words if it fails, the write error if it succeeds.
    struct Case {
        const char* what;
        const char* encoder;  // the fake ffmpeg's encoder part
        const char* error;
    } cases[] = {
        {"it closes its input, takes a while and fails: its words, not a kill's silence",
         "exec 0<&-; sleep 0.3; echo 'Invalid data found when processing input' >&2; exit 1",
         "Encoding failed: Invalid data found when processing input"},
        {"it closes its input and succeeds: the frames it never took are the failure",
         "exec 0<&-; exit 0", "Writing to the encoder: Broken pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        test_support::write_text(rig.folder / "in.bin", grey_frames(std::vector<uint8_t>(4000, 9)));
        const auto fake = rig.folder / "ffmpeg";
        test_support::write_text(fake, std::string("#!/bin/sh\ncase \"$1\" in\n decode) cat \"$2\";;\n encode) ") +
                                           c.encoder + ";;\nesac\n");
        std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
        Pass pass{.ffmpeg = fake, .decoder = {"decode", (rig.folder / "in.bin").string()}, .encoder = {"encode"}};
        auto result = run_pass(pass, rig.scene, ranges({{0, 1000}}), rig.compositor,
                               {.decode_width = W, .decode_height = H, .decode_rate = 10}, rig.progress, rig.cancel);
        ASSERT_FALSE(result);
        EXPECT_EQ(text(result.error()), c.error);
        // The writer reports its failure as EncoderStopped; the pass must answer with Failed, even
        // where the text is still the writer's.
        EXPECT_EQ(result.error().kind, ErrorKind::Failed);
    }
}

TEST(Pump, AnEncoderThatFailsAfterFewFramesEndsWithItsWords) {
    Rig rig;
    test_support::write_text(rig.folder / "in.bin", grey_frames({1, 2, 3}));
    const auto fake = rig.folder / "ffmpeg";
    test_support::write_text(fake, "#!/bin/sh\ncase \"$1\" in\n decode) cat \"$2\";;\n"
                                   " encode) cat > /dev/null; echo boom >&2; exit 1;;\nesac\n");
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    Pass pass{.ffmpeg = fake, .decoder = {"decode", (rig.folder / "in.bin").string()}, .encoder = {"encode"}};
    auto result = run_pass(pass, rig.scene, ranges({{0, 100}}), rig.compositor,
                           {.decode_width = W, .decode_height = H, .decode_rate = 10}, rig.progress, rig.cancel);
    ASSERT_FALSE(result);
    // The script's cat takes all the input before the exit, so no write has to fail, and the exit
    // status is what tells of the error.
    EXPECT_EQ(text(result.error()), "Encoding failed: boom");
    // The three frames were written before the failure, and the count keeps them.
    EXPECT_EQ(rig.progress.done.load(), 3u);
}

TEST(Pump, CancelDuringALongCutStopsWithoutAWrittenFrame) {
    Rig rig;
    test_support::write_text(rig.folder / "frame.bin", grey_frames({5}));
    // A decoder that never ends on its own, every frame of it cut.
    auto decoder = proc::spawn({.argv = {"sh", "-c", "while cat \"$0\"; do sleep 0.002; done",
                                         (rig.folder / "frame.bin").string()},
                                .output = proc::Out::Stream});
    auto encoder = proc::spawn({.argv = {"cat"}, .input = proc::In::Pipe, .output = proc::Out::Null});
    ASSERT_TRUE(decoder && encoder);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rig.cancel = true;
    });
    // The only range begins at 1000 s, which is frame 10000. The decoder sleeps 2 ms after each
    // frame, so it sends at most about 50 in the 100 ms before the cancel, all of them cut.
    auto result = pump(*decoder, *encoder, rig.scene, ranges({{1000, 1001}}), rig.compositor,
                       {.decode_width = W, .decode_height = H, .fade_frames = 3, .decode_rate = 10}, rig.progress,
                       rig.cancel);
    // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the program.
    canceller.join();
    (void)proc::wait(*decoder);
    (void)proc::wait(*encoder);
    ASSERT_FALSE(result);
    EXPECT_TRUE(is_cancelled(result.error()));
    EXPECT_EQ(rig.progress.done.load(), 0u);
}

// An encoder that takes no more frames, as a slow one on a loaded machine, holds the writer on a
// full pipe: a cancel still ends the pump at once, and its children with it.
TEST(Pump, CancelEndsAtOnceWhileTheEncoderTakesNoFrames) {
    Rig rig;
    // 4096 · 512 bytes make 2 MiB for each turn of the decoder's loop, so frames don't run out
    // while the pipe to the encoder fills.
    test_support::write_text(rig.folder / "frames.bin", grey_frames(std::vector<uint8_t>(4096, 7)));
    auto decoder = proc::spawn({.argv = {"sh", "-c", "while cat \"$0\"; do :; done", (rig.folder / "frames.bin").string()},
                                .output = proc::Out::Stream});
    // sleep doesn't read its input, so once the pipe is full the next write blocks.
    auto encoder = proc::spawn({.argv = {"sleep", "600"}, .input = proc::In::Pipe, .output = proc::Out::Null});
    ASSERT_TRUE(decoder && encoder);
    std::chrono::steady_clock::time_point asked;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        asked = std::chrono::steady_clock::now();
        rig.cancel = true;
    });
    auto result = pump(*decoder, *encoder, rig.scene, ranges({{0, 1e9}}), rig.compositor,
                       {.decode_width = W, .decode_height = H, .decode_rate = 10}, rig.progress, rig.cancel);
    const auto returned = std::chrono::steady_clock::now();
    // The join orders the canceller's write of `asked` before the read below. `returned` is taken
    // earlier, so the join adds nothing to the measured time.
    canceller.join();
    // Far less than the encoder's 600 s, and room for a loaded machine.
    EXPECT_LT(returned - asked, std::chrono::seconds(60));
    auto encoded = proc::wait(*encoder);
    ASSERT_TRUE(encoded);
    // The signal shows that the encoder was killed; left alone, sleep would have exited normally
    // after its 600 s.
    EXPECT_EQ(encoded->signal, SIGKILL);
    (void)proc::wait(*decoder);
    ASSERT_FALSE(result);
    EXPECT_TRUE(is_cancelled(result.error()));
}

TEST(Pump, ThePassNamesWhichProcessFailed) {
    // In each case one process ends with success and the other with an error, and the error's
    // prefix must name the right one. The failing decoder has already sent its three frames, so
    // only its exit status gives it away.
    struct Case {
        const char* what;
        const char* script;  // the fake ffmpeg; its first argument says which process it plays
        const char* error;
    } cases[] = {
        {"the decoder stops with an error after some frames",
         "case \"$1\" in decode) cat \"$2\"; echo 'bad data' >&2; exit 1;; encode) cat > /dev/null;; esac",
         "Reading the recording failed: bad data"},
        {"the encoder fails after reading every frame",
         "case \"$1\" in decode) cat \"$2\";; encode) cat > /dev/null; echo ' boom ' >&2; exit 1;; esac",
         "Encoding failed: boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        test_support::write_text(rig.folder / "in.bin", grey_frames({1, 2, 3}));
        const auto fake = rig.folder / "ffmpeg";
        test_support::write_text(fake, std::string("#!/bin/sh\n") + c.script + "\n");
        std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
        Pass pass{.ffmpeg = fake, .decoder = {"decode", (rig.folder / "in.bin").string()}, .encoder = {"encode"}};
        auto result = run_pass(pass, rig.scene, ranges({{0, 100}}), rig.compositor,
                               {.decode_width = W, .decode_height = H, .decode_rate = 10}, rig.progress, rig.cancel);
        ASSERT_FALSE(result);
        // The encoder prints ' boom ' with spaces around it, and the expected text has them
        // trimmed.
        EXPECT_EQ(text(result.error()), c.error);
    }
}

TEST(Pump, AMissingProgramIsReportedAsNotStarting) {
    Rig rig;
    // Nothing creates this file in the fresh folder, so starting it has to fail.
    Pass pass{.ffmpeg = rig.folder / "no-ffmpeg", .decoder = {"decode"}, .encoder = {"encode"}};
    auto result = run_pass(pass, rig.scene, ranges({{0, 100}}), rig.compositor,
                           {.decode_width = W, .decode_height = H, .decode_rate = 10}, rig.progress, rig.cancel);
    ASSERT_FALSE(result);
    // Only the prefix is compared, since the rest is the reason for the failure to start.
    EXPECT_TRUE(text(result.error()).starts_with("Starting ffmpeg: ")) << text(result.error());
}

}  // namespace
