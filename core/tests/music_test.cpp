/*
 * Checks the music laid under a take: inserting and resizing pieces without overlap, finding the
 * one that plays at a moment, mapping pieces into the finished video, and finding spoken stretches
 * in a loudness track. Pieces and loudness are in recording seconds; a Timeline lists the
 * stretches shown, and what is left is divided by the speed, so place and speaking give video
 * seconds. The last test reaches both results through Project, whose own threshold and speed must
 * take effect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/music.h"
#include "core/project.h"

namespace {

using namespace quillora_core::music;
using quillora_core::blanks::Loudness;
using quillora_core::blanks::Timeline;
using Spans = std::vector<std::pair<double, double>>;

Music piece(double start, double end) {
    Music m;
    m.file = "music-1.mp3";
    m.start = start;
    m.end = end;
    return m;
}

std::vector<std::pair<double, double>> bounds(const std::vector<Music>& pieces) {
    std::vector<std::pair<double, double>> out;
    for (const auto& m : pieces) out.emplace_back(m.start, m.end);
    return out;
}

TEST(Music, InsertCutsThePlayingPieceOrChangesNothing) {
    // A new piece ends at the next piece's start or at the recording's end, and no piece may get
    // shorter than 0.5 s. So 5–35 becomes 5–10 and cuts the playing piece to 0–5, while a start at
    // 9.8 leaves only 0.2 s and is refused.
    struct Case {
        std::vector<std::pair<double, double>> before;
        double start, end, duration;
        bool ok;
        size_t index;
        std::vector<std::pair<double, double>> after;
    } cases[] = {
        {{{0, 10}, {10, 20}}, 5, 35, 30, true, 1, {{0, 5}, {5, 10}, {10, 20}}},
        {{{0, 10}}, 0.3, 5, 30, false, 0, {{0, 10}}},                        // would cut to 0.3 s
        {{{0, 10}, {10, 20}}, 9.8, 40, 30, false, 0, {{0, 10}, {10, 20}}},   // refused: nothing cut either
        {{}, 10, 70, 12, true, 0, {{10, 12}}},
        {{}, 11.7, 70, 12, false, 0, {}},
        {{{0, 10}}, 10, std::numeric_limits<double>::infinity(), 12, true, 1, {{0, 10}, {10, 12}}},
        {{{5, 8}}, 1, 9, 20, true, 0, {{1, 5}, {5, 8}}},
    };
    for (const auto& c : cases) {
        std::vector<Music> pieces;
        for (auto [s, e] : c.before) pieces.push_back(piece(s, e));
        auto r = insert(pieces, piece(c.start, c.end), c.duration);
        EXPECT_EQ(r.ok, c.ok) << c.start;
        // A refused insert has no index to check; the 0 in those rows only fills the column.
        if (c.ok) {
            EXPECT_EQ(r.index, c.index) << c.start;
        }
        EXPECT_EQ(bounds(pieces), c.after) << c.start;
    }
}

TEST(Music, SetBoundsStaysInItsRoom) {
    std::vector<Music> pieces{piece(0, 5), piece(8, 12)};
    // Values set by hand, so that a resize which rebuilt the piece would be seen to lose them.
    pieces[0].volume = 0.3f, pieces[0].fade = 1, pieces[0].from = 2;
    set_bounds(pieces, 0, 1, 9, 20);
    EXPECT_EQ(bounds(pieces)[0], std::make_pair(1.0, 8.0));
    EXPECT_EQ(pieces[0].volume, 0.3f);
    EXPECT_EQ(pieces[0].fade, 1);
    EXPECT_EQ(pieces[0].from, 2);
    set_bounds(pieces, 1, 4, 30, 20);
    EXPECT_EQ(bounds(pieces)[1], std::make_pair(8.0, 20.0));  // starts after the first ends
    // The end is cut to 20, which would leave 0.1 s, so the start moves back to 19.5 to keep the
    // shortest length.
    set_bounds(pieces, 1, 19.9, 30, 20);
    EXPECT_EQ(bounds(pieces)[1], std::make_pair(19.5, 20.0));
}

TEST(Music, AtFindsThePlayingPiece) {
    // A piece holds its start but not its end, so at 5 the second one plays, and at 9 none does.
    std::vector<Music> touching{piece(0, 5), piece(5, 9)};
    EXPECT_EQ(at(touching, 5), 1u);
    EXPECT_EQ(at(touching, 0), 0u);
    EXPECT_EQ(at(touching, 9), std::nullopt);
    std::vector<Music> apart{piece(0, 5), piece(6, 9)};
    EXPECT_EQ(at(apart, 5), std::nullopt);
    EXPECT_EQ(at({}, 1), std::nullopt);
}

TEST(Music, PlaceMapsTheEndsIntoVideoTime) {
    Timeline shown{{{0, 4}, {6, 10}}};
    std::vector<Music> pieces{piece(3, 8), piece(4.5, 5.5), piece(9, 9.05)};
    pieces[0].fade = 5;
    pieces[0].from = -1;
    pieces[0].volume = -0.5f;
    auto placed = place(pieces, shown, 2);
    ASSERT_EQ(placed.size(), 1u);
    // With 4–6 hidden, 3–8 becomes 3–6 and at speed 2 runs from 1.5 to 3.0. The fade of 5 is held
    // to half of that length, 0.75, and the negative offset and volume become 0. The second piece
    // is wholly hidden, and the third would last 0.025 s.
    EXPECT_EQ(placed[0], (Placed{0, 1.5, 3.0, 0, 0, 0.75, 0.75}));

    pieces[0].from = 2.5, pieces[0].volume = 0.3f, pieces[0].fade = 0.5;
    pieces[2].end = 10;
    placed = place(pieces, shown, 1);
    ASSERT_EQ(placed.size(), 2u);
    // The index counts in the list handed in, not in the result, so dropped pieces leave gaps.
    EXPECT_EQ(placed[1].index, 2u);
    EXPECT_EQ(placed[1].at, 7);
    EXPECT_EQ(placed[1].until, 8);
    EXPECT_EQ(to_json({placed[0]}),
              R"([{"index":0,"at":3.0,"until":6.0,"from":2.5,"volume":0.3,"fade_in":0.5,"fade_out":0.5}])");
}

Loudness loud_between(std::vector<std::pair<double, double>> loud, double seconds) {
    Loudness l;
    l.window = 0.05;
    // Rounded, not cut off: a quotient such as 1.1 / 0.05 may come out just under a whole number
    // and lose a window.
    size_t n = static_cast<size_t>(std::lround(seconds / l.window));
    l.db.assign(n, -60.0f);
    for (auto [a, b] : loud)
        for (size_t j = static_cast<size_t>(std::lround(a / l.window)); j < static_cast<size_t>(std::lround(b / l.window)); ++j)
            l.db[j] = -20.0f;
    return l;
}

void expect_spans(const Spans& got, const Spans& want) {
    // Leaves this helper before a shorter `want` could be read past its end.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, 1e-9);
        EXPECT_NEAR(got[i].second, want[i].second, 1e-9);
    }
}

TEST(Music, SpeakingJoinsShortGaps) {
    Timeline whole{{{0, 10}}};
    expect_spans(speaking(loud_between({{1.0, 1.5}, {2.0, 2.4}}, 10), whole, -45, 1), {{1.0, 2.4}});
    expect_spans(speaking(loud_between({{1.0, 1.1}}, 10), whole, -45, 1), {});  // too short alone
    // Recording gaps of 0.8 s or more stay apart there; video gaps under 0.8 / v + 0.6 join.
    expect_spans(speaking(loud_between({{1.0, 1.5}, {2.8, 3.2}}, 10), whole, -45, 1), {{1.0, 3.2}});
    // At speed 1 the limit is 1.4 s: the gap of 1.3 above joins, this one of 1.5 does not.
    expect_spans(speaking(loud_between({{1.0, 1.5}, {3.0, 3.5}}, 10), whole, -45, 1), {{1.0, 1.5}, {3.0, 3.5}});
    // At speed 2 the limit falls to 1.0 s of video. The same gap now lasts 0.75 s and joins; the
    // 2.3 s in the next case last 1.15 s and stay.
    expect_spans(speaking(loud_between({{1.0, 1.5}, {3.0, 3.5}}, 10), whole, -45, 2), {{0.5, 1.75}});
    expect_spans(speaking(loud_between({{1.0, 1.5}, {3.8, 4.2}}, 10), whole, -45, 2), {{0.5, 0.75}, {1.9, 2.1}});
}

TEST(Music, SpeakingThresholdAndHiddenStretches) {
    Loudness l = loud_between({}, 4);
    // Windows 20–23 cover 1.0–1.2 s and 40–43 cover 2.0–2.2 s. The NaN in the second run must not
    // upset the result.
    l.db[20] = l.db[21] = l.db[22] = l.db[23] = -45.0f;  // equal to the threshold: loud
    l.db[40] = std::nanf("");
    l.db[41] = l.db[42] = l.db[43] = -45.0f;
    expect_spans(speaking(l, Timeline{{{0, 4}}}, -45, 1), {{1.0, 2.2}});
    // Speech wholly in a hidden stretch vanishes; with nothing shown there is none.
    expect_spans(speaking(l, Timeline{{{0, 0.5}, {3, 4}}}, -45, 1), {});
    expect_spans(speaking(l, Timeline{}, -45, 1), {});
}

TEST(Music, ProjectUsesItsThresholdAndSpeed) {
    quillora_core::project::Project p;
    p.duration = 10;
    p.speed = 10;  // takes effect as 4
    // No stretch is hidden here, so 2–6 is simply divided by 4 and gives 0.5–1.5.
    p.music = {piece(2, 6)};
    auto placed = p.placed_music();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].at, 0.5);
    EXPECT_EQ(placed[0].until, 1.5);

    Loudness l = loud_between({{1, 2}}, 10);
    // Lifts the quiet windows from −60 to −40, between the two thresholds tried: at −45 the whole
    // track is one stretch, at −30 only 1–2 s is left, which speed 4 turns into 0.25–0.5.
    for (float& level : l.db) if (level < -30) level = -40.0f;
    EXPECT_EQ(p.speaking(l).size(), 1u);  // −40 is speech at the default −45 dB
    p.blanks = quillora_core::blanks::BlankParams{-30.0f, 1.0, 0.25};
    expect_spans(p.speaking(l), {{0.25, 0.5}});
}

}  // namespace
