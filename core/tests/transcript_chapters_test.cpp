#include <gtest/gtest.h>

#include <cmath>

#include "core/transcript_chapters.h"

using namespace quillora_core::transcript;

namespace {

// One segment every `step` seconds over [0, duration), 2 s long, with text(t).
template <class Text>
std::vector<Segment> built(double duration, double step, Text text) {
    std::vector<Segment> out;
    for (double t = 0; t < duration; t += step) out.push_back({t, t + 2, text(t), std::nullopt});
    return out;
}

std::vector<double> starts(const std::vector<Chapter>& chapters) {
    std::vector<double> out;
    for (const auto& c : chapters) out.push_back(c.start);
    return out;
}

}  // namespace

TEST(Chapters, ShortOrSparseTakesGetNone) {
    auto same = [](double) { return std::string("plain words again"); };
    EXPECT_TRUE(detect_chapters(built(100, 10, same), 100).empty());
    // Three spoken segments (blank ones don't count) in a long take.
    std::vector<Segment> three{{0, 1, "alpha", std::nullopt}, {100, 101, " ", std::nullopt},
                               {150, 151, "beta", std::nullopt}, {200, 201, "gamma", std::nullopt}};
    EXPECT_TRUE(detect_chapters(three, 600).empty());
    // At 120 s the only possible boundary is at exactly 60 s: two chapters are too few.
    EXPECT_TRUE(detect_chapters(built(120, 10, same), 120).empty());
    EXPECT_TRUE(detect_chapters(built(300, 10, same), NAN).empty());
}

TEST(Chapters, BoundariesFollowTopicChanges) {
    const char* topics[] = {"install the package manager first", "configure database tables carefully",
                            "deploy servers behind balancers"};
    auto text = [&](double t) { return std::string(topics[static_cast<int>(t / 100)]) + "."; };
    auto chapters = detect_chapters(built(300, 10, text), 300);
    ASSERT_EQ(starts(chapters), (std::vector<double>{0, 100, 200}));
    EXPECT_EQ(chapters[0].title, "Install the package manager first");
    EXPECT_EQ(chapters[1].title, "Configure database tables carefully");
}

TEST(Chapters, EqualScoresPreferTheEarlierBoundary) {
    // Everywhere the same words and pauses: every candidate scores the same, so the earliest
    // ones that keep the distance win.
    auto chapters = detect_chapters(built(300, 10, [](double) { return std::string("same words here"); }), 300);
    EXPECT_EQ(starts(chapters), (std::vector<double>{0, 60, 120}));
}

TEST(Chapters, LongTakesKeepTheirDistance) {
    // Topics change every 50 s and pauses vary, so candidates crowd each other.
    auto text = [](double t) {
        return "topic" + std::to_string(static_cast<int>(t / 50)) + " words " + std::to_string(static_cast<int>(t) % 7);
    };
    std::vector<Segment> segments;
    for (double t = 0; t < 1800; t += 7) segments.push_back({t, t + 1 + std::fmod(t, 5), text(t), std::nullopt});
    for (auto [duration, n, g] : {std::tuple{300.0, 3u, 60.0}, std::tuple{1800.0, 12u, 75.0}}) {
        std::vector<Segment> within;
        for (const auto& s : segments)
            if (s.start < duration) within.push_back(s);
        auto c = starts(detect_chapters(within, duration));
        ASSERT_GE(c.size(), 3u) << duration;
        EXPECT_LE(c.size(), n);
        EXPECT_EQ(c[0], 0);
        for (size_t i = 1; i < c.size(); ++i) {
            EXPECT_GE(c[i] - c[i - 1], g) << duration;
            EXPECT_GE(c[i], g);
            EXPECT_GE(duration - c[i], g);
        }
    }
}

TEST(Chapters, ASpeakerChangeTipsTheBalance) {
    auto segments = built(300, 10, [](double) { return std::string("same words here"); });
    for (auto& s : segments) s.speaker = s.start < 150 ? Speaker::You : Speaker::Guest;
    // Without the change the boundaries would be 60 and 120.
    EXPECT_EQ(starts(detect_chapters(segments, 300)), (std::vector<double>{0, 60, 150}));
}

TEST(ChapterTitles, FirstWordsOfTheFirstSentence) {
    struct Case { const char* text; const char* title; } cases[] = {
        {"so, um. Real words here", "Chapter"},
        {"well, one two three four five six seven eight nine", "One two three four five six"},
        {"voilà, l'équipe arrive.", "L'équipe arrive"},
        {"", "Chapter"},
        {"...!?", "Chapter"},
        {"  . Okay: ßtrasse ist lang", "SStrasse ist lang"},  // empty first piece skipped; ß upper-cases to SS
        {"Um , so hello", "So hello"},                    // the lone "," trims to nothing and ends skipping
        {"Alors\u00a0donc\u202fon commence", "On commence"},
        {"and;  ; yes", "Yes"},
    };
    for (auto c : cases) EXPECT_EQ(title_of(c.text), c.title) << c.text;
}

TEST(ChapterWords, WordsBetweenAndCosine) {
    std::vector<Segment> s{{0, 2, "L'équipe ÉTAIT là", std::nullopt},
                           {2, 4, "Rust's naïve ΟΔΟΣ code-base", std::nullopt},
                           {10, 12, "later words", std::nullopt}};
    using W = std::vector<std::string>;
    EXPECT_EQ(words_between(s, 0, 1), (W{"équipe", "était"}));
    EXPECT_EQ(words_between(s, 2, 4), (W{"rust", "naïve", "οδος", "code", "base"}));
    EXPECT_EQ(words_between(s, 4, 10), W{});  // touching ends don't overlap

    EXPECT_DOUBLE_EQ(cosine(W{"alpha", "beta"}, W{"beta", "alpha"}), 1);
    EXPECT_DOUBLE_EQ(cosine(W{"alpha"}, W{"beta"}), 0);
    EXPECT_DOUBLE_EQ(cosine(W{"alpha", "alpha", "beta"}, W{"alpha"}), 2 / std::sqrt(5.0));
    EXPECT_EQ(cosine(W{}, W{"beta"}), 0);
    EXPECT_EQ(Cosine::count(W{"a", "b", "a"}), (Cosine::Counts{{"a", 2}, {"b", 1}}));
}
