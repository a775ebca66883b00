/*
 * Checks the ffmpeg filter graphs built for an export's sound, first as exact text and then by
 * running them. The SoundGraph tests go from source mix and cleaning through tempo and cuts to
 * songs, reusing the smaller strings inside the larger ones. The Runs tests feed such graphs to a
 * real ffmpeg, with recordings made once and shared by the suite. Input numbers tie it together:
 * the graphs read the recording from input 1 and songs from input 2 on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

#include "base/testing/temp_folder.h"
#include "export/sound/sound.h"
#include "export/sound/sound_script.h"
#include "export/sound/tests/sound_fixtures.h"

namespace quillora_export::sound {
namespace {
namespace fs = std::filesystem;
using quillora_core::blanks::Timeline;
using quillora_core::music::Placed;
using namespace sound_fixtures;

// async=1 fills and trims so that samples stay on their timestamps, and first_pts=0 makes the
// sound start at time 0 even when its first packet comes later, so cut times line up.
const std::string one = "[1:a:0]aresample=async=1:first_pts=0";
const std::string two =
    "[1:a:0]aresample=async=1:first_pts=0[m0];[1:a:1]aresample=async=1:first_pts=0[m1];"
    "[m0][m1]amix=inputs=2:duration=longest:normalize=0";

Timeline ranges(std::vector<std::pair<double, double>> r) { return Timeline{std::move(r), {}}; }

TEST(SoundGraph, SourceAndVoice) {
    const float nan = std::nanf("");
    // The expected numbers fit nr = 6 + 24 × strength, with strength held to 0–1, and nf = floor +
    // 22, held to -80 to -20. Strength 0.5 gives 18 and floor -70 gives -48; floor -10 would give
    // 12 and stops at -20. NaN must not reach the text: strength falls back to 0, and the floor to
    // the result for -60.
    struct Case { const char* what; std::string got, want; } cases[] = {
        {"no track reads track 0", source(3, 0), "[3:a:0]aresample=async=1:first_pts=0"},
        {"one track", source(1, 1), one},
        {"two tracks mixed", source(1, 2), two},
        {"voice without cleaning", voice(1, std::nullopt), one},
        {"two tracks mixed before cleaning", voice(2, Cleaning{0.5f, -70}),
         two + ",highpass=f=80,afftdn=nr=18.0:nf=-48.0"},
        {"usual strength and floor", voice(1, Cleaning{0.5f, -70}), one + ",highpass=f=80,afftdn=nr=18.0:nf=-48.0"},
        {"loud floor limited", voice(1, Cleaning{0.5f, -10}), one + ",highpass=f=80,afftdn=nr=18.0:nf=-20.0"},
        {"quiet floor limited", voice(1, Cleaning{0.5f, -110}), one + ",highpass=f=80,afftdn=nr=18.0:nf=-80.0"},
        {"strength above 1", voice(1, Cleaning{3, -60}), one + ",highpass=f=80,afftdn=nr=30.0:nf=-38.0"},
        {"strength NaN is 0, floor NaN is -38", voice(1, Cleaning{nan, nan}),
         one + ",highpass=f=80,afftdn=nr=6.0:nf=-38.0"},
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(SoundGraph, Tempo) {
    // Speeds outside 0.5–2 are split into stages whose factors multiply to the speed: 10 becomes 2
    // × 2 × 2 × 1.25. The last stage carries the remainder with six decimals, so 4 ends on a
    // remainder of 2 without a further stage of 1.
    struct Case { double speed; const char* want; } cases[] = {
        {1.5, "atempo=1.500000"},
        {4, "atempo=2,atempo=2.000000"},
        {0.25, "atempo=0.5,atempo=0.500000"},
        {2, "atempo=2.000000"},
        {0.5, "atempo=0.500000"},
        {10, "atempo=2,atempo=2,atempo=2,atempo=1.250000"},
    };
    for (auto& c : cases) EXPECT_EQ(atempo(c.speed), c.want) << c.speed;
}

// Each inner edge is widened by half the 0.05 s join, because acrossfade overlaps the pieces and
// shortens the total. For 0–1 and 2–4 the pieces last 1.025 and 2.025 s, and 3.05 - 0.05 leaves
// the 3 s shown. Outer edges get 10 ms fades instead, so the closing one starts at 2.025 - 0.01 =
// 2.015.
TEST(SoundGraph, CutPiecesAndJoins) {
    EXPECT_EQ(cut_filter(ranges({{1, 3}}), 1, std::nullopt),
              one + ",asplit=1[s0];[s0]atrim=start=1.000000:end=3.000000,asetpts=PTS-STARTPTS,"
                    "afade=t=in:d=0.010000,afade=t=out:st=1.990000:d=0.010000[aout]");
    EXPECT_EQ(cut_filter(ranges({{0, 1}, {2, 4}}), 1, std::nullopt),
              one + ",asplit=2[s0][s1];"
                    "[s0]atrim=start=0.000000:end=1.025000,asetpts=PTS-STARTPTS,afade=t=in:d=0.010000[a0];"
                    "[s1]atrim=start=1.975000:end=4.000000,asetpts=PTS-STARTPTS,afade=t=out:st=2.015000:d=0.010000[a1];"
                    "[a0][a1]acrossfade=d=0.050000:c1=qsin:c2=qsin[aout]");

    // A join is shortened to fit the ranges beside it, so the 0.02 s range brings both of its
    // joins down from 0.05 to 0.02. Ranges of 0.5 ms would ask for less still, and there the 1 ms
    // minimum holds.
    struct Case { const char* what; Timeline t; size_t tracks; std::optional<Cleaning> clean; std::string part; } cases[] = {
        {"a 0.02 s range limits both its joins", ranges({{0, 1}, {1.5, 1.52}, {2, 3}}), 1, {},
         "[a0][a1]acrossfade=d=0.020000:c1=qsin:c2=qsin[j1];[j1][a2]acrossfade=d=0.020000:c1=qsin:c2=qsin[aout]"},
        {"joins last at least 1 ms", ranges({{0, 0.0005}, {1, 1.0005}}), 1, {}, "acrossfade=d=0.001000"},
        {"mixing and cleaning go before the split", ranges({{0, 1}, {2, 3}}), 2, Cleaning{0.5f, -70},
         two + ",highpass=f=80,afftdn=nr=18.0:nf=-48.0,asplit=2[s0][s1];"},
    };
    for (auto& c : cases) {
        auto got = cut_filter(c.t, c.tracks, c.clean);
        EXPECT_NE(got.find(c.part), std::string::npos) << c.what << "\n" << got;
    }
}

TEST(SoundGraph, VoiceGraphByCutAndSpeed) {
    const Timeline t = ranges({{0, 1}, {2, 4}});
    const std::string cut = cut_filter(t, 1, std::nullopt);
    const std::string cut_open = cut.substr(0, cut.size() - 6);
    struct Case { const char* what; bool cut; size_t tracks; std::optional<Cleaning> clean; double speed;
                  std::optional<std::string> want; } cases[] = {
        {"cut and faster", true, 1, {}, 2, cut_open + "[acut];[acut]atempo=2.000000[aout]"},
        {"cut only", true, 1, {}, 1, cut},
        {"faster only", false, 1, {}, 2, one + ",atempo=2.000000[aout]"},
        {"nothing to do maps the sound directly", false, 1, {}, 1, std::nullopt},
        {"a speed within 1e-9 of 1 is no tempo change", false, 1, {}, 1 + 1e-10, std::nullopt},
        {"two tracks still need the mix", false, 2, {}, 1, two + "[aout]"},
        {"cleaning alone", false, 1, Cleaning{0.5f, -70}, 1, one + ",highpass=f=80,afftdn=nr=18.0:nf=-48.0[aout]"},
    };
    for (auto& c : cases) EXPECT_EQ(filter(t, c.cut, c.tracks, c.clean, c.speed), c.want) << c.what;
}

// Plays from 1.2345 to 3.2345 s, starting 0.5 s into the song, with fades of 0.5 s in and 1 s out.
// The piece below therefore lasts 2 s, fades out from 2 - 1 = 1 s, and has its 1234.5 ms delay
// rounded to 1235.
const Placed song{0, 1.2345, 3.2345, 0.5, 0.8f, 0.5, 1};
const std::string song_piece =
    "[2:a:0]atrim=start=0.500000:duration=2.000000,asetpts=PTS-STARTPTS,afade=t=in:d=0.500000,"
    "afade=t=out:st=1.000000:d=1.000000,volume=0.8000,adelay=delays=1235:all=1[m0];";

TEST(SoundGraph, Songs) {
    const std::string mix = "[m0]amix=inputs=1:duration=longest:normalize=0";
    // duration=first ties the mix to the voice, so a longer song can't extend it; apad and atrim
    // then bring the result to exactly the 5 s passed to with_music.
    const std::string voiced = "[music];[voice][music]amix=inputs=2:duration=first:normalize=0,apad,atrim=end=5.000000[aout]";
    // Ducking to 0.3 is 1 - 0.7 × a term that runs from 0 to 1. For speech at 1–2 s the term
    // climbs over 0.7–1 and falls over 2–2.3: at t = 0.85 it is 0.5 and the volume 0.65.
    // eval=frame is needed because volume otherwise evaluates its expression only once.
    const std::string duck = ",volume='1-0.7000*(clip(min((t-0.7000)/0.3,(2.3000-t)/0.3),0,1))':eval=frame";
    const Placed plain{1, 0, 2, 0, 1, 0, 0};
    struct Case { const char* what; std::optional<std::string> voice; size_t tracks; std::vector<Placed> placed;
                  std::optional<Duck> duck; std::optional<std::string> want; } cases[] = {
        {"no songs keep the voice graph", one + ",atempo=2.000000[aout]", 1, {}, {}, one + ",atempo=2.000000[aout]"},
        {"no songs and no voice graph", std::nullopt, 1, {}, {}, std::nullopt},
        {"a directly mapped voice becomes a source", std::nullopt, 1, {song}, {},
         one + "[voice];" + song_piece + mix + voiced},
        {"a voice graph loses its [aout]", one + ",atempo=2.000000[aout]", 1, {song}, {},
         one + ",atempo=2.000000[voice];" + song_piece + mix + voiced},
        {"ducked", std::nullopt, 1, {song}, Duck{0.3f, {{1, 2}}}, one + "[voice];" + song_piece + mix + duck + voiced},
        {"songs without a voice", std::nullopt, 0, {song}, {},
         song_piece + mix + ",apad,atrim=end=5.000000[aout]"},
        {"no fades, second piece is input 3", std::nullopt, 0, {song, plain}, {},
         song_piece +
             "[3:a:0]atrim=start=0.000000:duration=2.000000,asetpts=PTS-STARTPTS,volume=1.0000,"
             "adelay=delays=0:all=1[m1];[m0][m1]amix=inputs=2:duration=longest:normalize=0,apad,atrim=end=5.000000[aout]"},
    };
    for (auto& c : cases) EXPECT_EQ(with_music(c.voice, c.tracks, c.placed, c.duck, 5), c.want) << c.what;
}

TEST(SoundGraph, DuckingKeepsSpeechUnderSongs) {
    // Speech at 3.5 s starts after the song's end at 3.2345, but its ramp starts at 3.5 - 0.3 =
    // 3.2, while the song still sounds, so the term has to stay. Speech at 5 or 8 s is too far off
    // and adds no term.
    const std::string near = "clip(min((t-3.2000)/0.3,(4.3000-t)/0.3),0,1)";
    struct Case { const char* what; std::vector<std::pair<double, double>> spans; std::string want; } cases[] = {
        {"no speech", {}, "1"},
        {"speech away from every song", {{5, 6}}, "1"},
        {"speech within the ramp of a song's end counts", {{3.5, 4}}, "1-0.7000*(" + near + ")"},
        {"terms joined with +", {{1, 2}, {3.5, 4}, {8, 9}},
         "1-0.7000*(clip(min((t-0.7000)/0.3,(2.3000-t)/0.3),0,1)+" + near + ")"},
    };
    for (auto& c : cases) EXPECT_EQ(duck_expr(c.spans, {song}, 0.3f), c.want) << c.what;
}

// Every graph shape must be one ffmpeg accepts and runs to the end.
struct Runs : testing::Test {
    static void SetUpTestSuite() {
        folder = new test_support::TempFolder;
        for (int tracks : {0, 1, 2}) recording(*folder / ("t" + std::to_string(tracks) + ".mov"), tracks);
        // ffmpeg's time for a graph of 1,500 joins grows with the sound's length.
        recording(*folder / "short.mov", 1, 0.2);
    }
    static void TearDownTestSuite() { delete folder; }
    static inline test_support::TempFolder* folder = nullptr;

    // The graph with the recording as input 1 and `songs` sine songs after it, to the null muxer.
    static base::process::Finished run(const std::vector<std::string>& graph_args, int tracks, int songs,
                                       std::string name = "") {
        if (name.empty()) name = "t" + std::to_string(tracks) + ".mov";
        // The colour picture takes input 0 so that the recording lands on 1 and the songs on 2 and
        // up, the numbers written into the graphs. Another input ahead of these would make the
        // graphs read the wrong sound.
        std::vector<std::string> a{"-f", "lavfi", "-i", "color=c=black:s=32x32:d=1", "-i", (*folder / name).string()};
        for (int k = 0; k < songs; ++k) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=f=660:duration=3"});
        a.insert(a.end(), graph_args.begin(), graph_args.end());
        a.insert(a.end(), {"-map", "[aout]", "-f", "null", "-"});
        return ffmpeg_run(a);
    }
};

TEST_F(Runs, EveryShapeRunsInFfmpeg) {
    const Timeline t3 = ranges({{0, 1}, {1.5, 1.52}, {2, 3.5}});
    const Cleaning clean{0.5f, -70};
    const std::vector<Placed> songs{song, Placed{1, 3, 5, 0, 1, 0, 0.5}};
    struct Case { const char* what; std::optional<std::string> graph; int tracks; int songs; } cases[] = {
        {"cut, cleaned and faster", filter(t3, true, 1, clean, 1.5), 1, 0},
        {"two tracks, a quarter of the speed", filter(t3, false, 2, std::nullopt, 0.25), 2, 0},
        {"two tracks cut and cleaned", filter(t3, true, 2, clean, 1), 2, 0},
        {"one range", filter(ranges({{1, 3}}), true, 1, std::nullopt, 1), 1, 0},
        {"joins of 1 ms between half-millisecond ranges", filter(ranges({{0, 0.0005}, {1, 1.0005}}), true, 1,
                                                                  std::nullopt, 1), 1, 0},
        {"ten times the speed", filter(t3, false, 1, std::nullopt, 10), 1, 0},
        {"songs ducked under a cut voice", with_music(filter(t3, true, 1, std::nullopt, 1), 1, songs,
                                                       Duck{0.3f, {{0.5, 1}, {2, 3}}}, 3.0), 1, 2},
        {"songs over a directly mapped voice", with_music(std::nullopt, 1, songs, std::nullopt, 5), 1, 2},
        {"songs without a voice", with_music(std::nullopt, 0, songs, Duck{0.3f, {}}, 5), 0, 2},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(c.graph) << c.what;
        auto r = run({"-filter_complex", *c.graph}, c.tracks, c.songs);
        EXPECT_TRUE(r.ok()) << c.what << ": " << r.error << "\n" << *c.graph;
    }
}

TEST_F(Runs, LongGraphGoesThroughAPrivateScript) {
    // 1,500 removed ranges: 1,501 shown pieces of 1.5 ms with 1 ms between them.
    std::vector<std::pair<double, double>> shown;
    // The last piece ends at 1500 × 0.0025 + 0.0015 = 3.7515 s, so most pieces lie past the end of
    // the short recording, and ffmpeg still has to finish.
    for (int k = 0; k <= 1500; ++k) shown.push_back({k * 0.0025, k * 0.0025 + 0.0015});
    auto graph = filter(ranges(shown), true, 1, std::nullopt, 1);
    ASSERT_TRUE(graph);
    ASSERT_GT(graph->size(), 128u * 1024);  // too long for one argument

    // Copied out so that the path can still be checked once args has gone out of scope and taken
    // the script's folder with it. For the same reason ffmpeg has to run inside the block.
    fs::path folder;
    {
        auto args = graph_args(*graph);
        ASSERT_TRUE(args) << text(args.error());
        ASSERT_EQ(args->args.size(), 2u);
        EXPECT_EQ(args->args[0], "-filter_complex_script");
        folder = args->folder;
        struct stat st{};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(test_support::read_text(args->args[1]), *graph);
        auto r = run(args->args, 1, 0, "short.mov");
        EXPECT_TRUE(r.ok()) << r.error;
    }
    EXPECT_FALSE(fs::exists(folder));  // gone with the arguments
}

TEST(SoundScript, ShortGraphsStayInline) {
    // A graph of exactly inline_limit characters still counts as short. A run of 'a' is no real
    // filter graph, which doesn't matter here because only the length decides.
    struct Case { size_t size; const char* flag; } cases[] = {
        {100, "-filter_complex"},
        {inline_limit, "-filter_complex"},
        {inline_limit + 1, "-filter_complex_script"},
    };
    for (auto& c : cases) {
        auto args = graph_args(std::string(c.size, 'a'));
        ASSERT_TRUE(args);
        EXPECT_EQ(args->args[0], c.flag) << c.size;
        EXPECT_EQ(args->folder.empty(), std::string(c.flag) == "-filter_complex");
    }
}

}  // namespace
}  // namespace quillora_export::sound
