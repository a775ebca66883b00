/*
 * Checks the areas that cover part of the picture: how their rectangle and time span are clamped
 * when made or edited, how much text one takes in a saved document, and how many overlap at one
 * moment. Rectangles are fractions of the recording with a smallest side of 0.005; spans are
 * seconds with a shortest length of 0.1 where the recording allows it. The size test ties the
 * count bound to the project's document bound, so a longer written form shows up there.
 */
#include <gtest/gtest.h>

#include "core/mask.h"
#include "core/project.h"

namespace {

using quillora_core::mask::Cover;
using quillora_core::mask::Mask;

TEST(Mask, RectangleIsClampedInsideTheRecording) {
    // Size wins over position: 0.3 wide at 0.9 would end at 1.2, so x moves back to 0.7 and the
    // width stays. A width of 2 becomes 1 and pushes x to 0, and a negative width becomes the
    // smallest side.
    struct Case { float x, y, w, h, ex, ey, ew, eh; } cases[] = {
        {0.9f, 0.5f, 0.3f, 0.001f, 0.7f, 0.5f, 0.3f, 0.005f},
        {0.4f, 0.2f, 2.0f, 0.1f, 0.0f, 0.2f, 1.0f, 0.1f},   // too wide
        {-0.2f, 1.5f, 0.1f, 0.1f, 0.0f, 0.9f, 0.1f, 0.1f},  // outside on two sides
        {0.1f, 0.1f, -1.0f, 0.5f, 0.1f, 0.1f, 0.005f, 0.5f},
    };
    for (auto c : cases) {
        Mask m = Mask::create(c.x, c.y, c.w, c.h, Cover::Solid, 0, 3, 10);
        EXPECT_FLOAT_EQ(m.x, c.ex);
        EXPECT_FLOAT_EQ(m.y, c.ey);
        EXPECT_FLOAT_EQ(m.w, c.ew);
        EXPECT_FLOAT_EQ(m.h, c.eh);
        // The comparisons above allow a little rounding; the far edges may not pass 1 even by that
        // much.
        EXPECT_LE(m.x + m.w, 1.0f);
        EXPECT_LE(m.y + m.h, 1.0f);
    }
}

TEST(Mask, SpanIsClampedIntoTheRecording) {
    // Near the end the start gives way, 9.95 becoming 9.9 to leave 0.1 s. An end before its start
    // is moved instead, so 5 to 3 becomes 5 to 5.1.
    struct Case { double a, b, duration, start, end; } cases[] = {
        {9.95, 12, 10, 9.9, 10},
        {4, 4.02, 10, 4, 4.1},
        {-1, 2, 10, 0, 2},
        {5, 3, 10, 5, 5.1},
        {0.02, 3, 0.05, 0, 0.05},  // a recording shorter than 0.1 s
        {-4, -2, 0.05, 0, 0.05},
    };
    for (auto c : cases) {
        Mask m = Mask::create(0.1f, 0.1f, 0.2f, 0.2f, Cover::Blur, c.a, c.b, c.duration);
        EXPECT_DOUBLE_EQ(m.start, c.start) << c.a << "–" << c.b;
        EXPECT_DOUBLE_EQ(m.end, c.end) << c.a << "–" << c.b;
        EXPECT_EQ(m.cover, Cover::Blur);
    }
}

TEST(Mask, EachEditLeavesTheOtherHalf) {
    Mask m = Mask::create(0.1f, 0.2f, 0.3f, 0.4f, Cover::Blur, 1, 4, 10);
    Mask moved = m;
    moved.set_rect(0.5f, 0.5f, 0.1f, 0.1f);
    EXPECT_EQ(moved.start, m.start);
    EXPECT_EQ(moved.end, m.end);
    EXPECT_EQ(moved.cover, m.cover);
    EXPECT_EQ(moved.x, 0.5f);

    Mask retimed = m;
    retimed.set_bounds(6, 8, 10);
    EXPECT_EQ(retimed.x, m.x);
    EXPECT_EQ(retimed.y, m.y);
    EXPECT_EQ(retimed.w, m.w);
    EXPECT_EQ(retimed.h, m.h);
    EXPECT_EQ(retimed.cover, m.cover);
    EXPECT_EQ(retimed.start, 6);
    EXPECT_EQ(retimed.end, 8);
}

}  // namespace

// The count bound derives from the document's size bound: an area written with its longest
// numbers takes no more than the figure it is derived from, so a take at the count bound, with a
// mebibyte of everything else, can always be saved and opened again.
TEST(Mask, TheCountBoundFitsTheDocumentsSizeBound) {
    using quillora_core::project::Project;
    const double long_doubles[] = {4.9406564584124654e-324, 1.2345678901234567e-300, 0.30000000000000004,
                                   1.2345678901234567e+300, 123456.78901234567};
    const float long_singles[] = {1.40129846e-45f, 1.17549435e-38f, 0.123456789f, 0.00123456789f};
    Project p = Project::create(1920, 1080, {}, 60);
    // One area is already there, so the growth measured below is a further area with its separator
    // and not the cost of the list itself.
    p.masks.push_back({1, 2, 0.1f, 0.1f, 0.2f, 0.2f});
    const size_t one = quillora_core::project::to_json(p).size();
    for (double d : long_doubles)
        for (float f : long_singles) {
            Project more = p;
            more.masks.push_back({d, d, f, f, f, f, Cover::Solid});
            EXPECT_LE(quillora_core::project::to_json(more).size() - one, quillora_core::mask::most_written_bytes)
                << d << " " << f;
        }
    EXPECT_LE(quillora_core::mask::max_count() * quillora_core::mask::most_written_bytes + (1 << 20),
              quillora_core::project::max_document_bytes);
    EXPECT_EQ(quillora_core::mask::max_count_text(),
              "a take holds at most " + std::to_string(quillora_core::mask::max_count()) + " hidden areas");
}

// The moment most covered: an area's end is outside it, so one that starts where another ends
// doesn't count beside it.
TEST(Mask, TheMostCoveredMoment) {
    // `at` is where the highest count is first reached: 0–3, 1–4 and 2–5 all run from 2 s, while
    // the one from 4.5 meets only 2–5.
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> spans;
        size_t count;
        double at;
    } cases[] = {
        {"none", {}, 0, 0},
        {"one after another", {{0, 1}, {1, 2}, {2, 3}}, 1, 0},
        {"three over 2 s", {{0, 3}, {1, 4}, {2, 5}, {4.5, 6}}, 3, 2},
        {"listed out of order", {{5, 6}, {2, 5.5}, {0, 3}, {5, 7}}, 3, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Mask> masks;
        for (auto [s, e] : c.spans) masks.push_back({s, e, 0.1f, 0.1f, 0.2f, 0.2f});
        const auto crowd = quillora_core::mask::most_at_once(masks);
        EXPECT_EQ(crowd.count, c.count);
        EXPECT_EQ(crowd.at, c.at);
    }
}
