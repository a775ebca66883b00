/*
 * Checks how timed words are grouped into captions and how segments are written as SubRip, WebVTT
 * and chapter text. captions joins words until the length, a pause, a sentence end or the time
 * span closes the group. srt and vtt then turn segments into cues, trimming the text and skipping
 * blank ones. The expected files are compared whole, so a changed line break counts as a failure.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/transcript_captions.h"

using namespace quillora_core::transcript;

namespace {

// Words of the given lengths, 0.3 s each and 0.05 s apart, so only length and sentences matter.
std::vector<Word> words_of(std::vector<std::string> texts) {
    std::vector<Word> words;
    double t = 0;
    for (auto& text : texts) {
        // The list was passed by value, so moving the text out leaves the caller's words intact.
        words.push_back({std::move(text), t, t + 0.3});
        t += 0.35;
    }
    return words;
}

std::vector<std::string> texts(const std::vector<Segment>& segments) {
    std::vector<std::string> out;
    for (const auto& s : segments) out.push_back(s.text);
    return out;
}

}  // namespace

// The budget of 42 includes the joining space: 40 + 1 + 2 = 43 is too long, 40 + 1 + 1 = 42 just
// fits. The row of é has 42 code points but 80 bytes in UTF-8, so counting bytes would split it. A
// word of 60 is kept whole although it exceeds the budget.
TEST(Captions, GroupingRespectsBudgetPausesAndSentences) {
    struct Case { const char* name; std::vector<std::string> words; std::vector<std::string> captions; } cases[] = {
        {"40 characters refuse a 2-character word", {"aaaaaaaaa", "bbbbbbbbb", "ccccccccc", "dddddddddd", "ee"},
         {"aaaaaaaaa bbbbbbbbb ccccccccc dddddddddd", "ee"}},
        {"40 characters take a 1-character word", {"aaaaaaaaa", "bbbbbbbbb", "ccccccccc", "dddddddddd", "e"},
         {"aaaaaaaaa bbbbbbbbb ccccccccc dddddddddd e"}},
        {"lengths are code points", {"ééééééééé", "ééééééééé", "ééééééééé", "éééééééééé", "é"},
         {"ééééééééé ééééééééé ééééééééé éééééééééé é"}},
        {"a sentence end at 14 characters goes on", {"Is", "this", "seven?", "Yes"}, {"Is this seven? Yes"}},
        {"a sentence end at 15 characters closes", {"Is", "this", "eleven?", "Yes"}, {"Is this eleven?", "Yes"}},
        {"a short first word with a full stop goes on", {"Stop.", "Go"}, {"Stop. Go"}},
        {"a long word stands alone", {"x", std::string(60, 'w'), "y"}, {"x", std::string(60, 'w'), "y"}},
        {"blank words are skipped, others trimmed", {" one ", "\u00a0", "", "two\u202f"}, {"one two"}},
    };
    for (auto& c : cases) EXPECT_EQ(texts(captions(words_of(c.words), 42)), c.captions) << c.name;
}

TEST(Captions, GroupingBreaksAtPausesAndLongSpans) {
    // The gap of 0.1 s before "here" keeps the caption going; the 0.9 s before "later" ends it.
    auto c = captions({{"Words", 0.0, 0.4}, {"here", 0.5, 0.9}, {"later", 1.8, 2.2}}, 42);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], (Segment{0.0, 0.9, "Words here", std::nullopt}));
    EXPECT_EQ(c[1].start, 1.8);

    // An overlapping word doesn't move the end back; a span over 7 s closes.
    c = captions({{"a", 0, 2}, {"b", 1, 1.5}, {"c", 1.6, 7.1}}, 42);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], (Segment{0, 2, "a b", std::nullopt}));
    EXPECT_TRUE(captions({}, 42).empty());
}

// 3725.5 s is 1 h, 2 min and 5.5 s. SubRip numbers its cues and puts a comma before the
// milliseconds; WebVTT uses a point and keeps its header even without cues.
TEST(CaptionFiles, SubRipAndWebVTTGoldenTexts) {
    std::vector<Segment> s{{0, 1.5, "Hello", std::nullopt}, {1.5, 3725.5, "World", std::nullopt}};
    EXPECT_EQ(srt(s), "1\n00:00:00,000 --> 00:00:01,500\nHello\n\n2\n00:00:01,500 --> 01:02:05,500\nWorld\n\n");
    EXPECT_EQ(vtt(s), "WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nHello\n\n00:00:01.500 --> 01:02:05.500\nWorld\n\n");
    EXPECT_EQ(vtt({}), "WEBVTT\n\n");
    EXPECT_EQ(srt({}), "");

    // A blank segment gets no cue and no number.
    s = {{0, 1, "a", std::nullopt}, {1, 2, " \u00a0", std::nullopt}, {2, 3, " c ", std::nullopt}};
    EXPECT_EQ(srt(s), "1\n00:00:00,000 --> 00:00:01,000\na\n\n2\n00:00:02,000 --> 00:00:03,000\nc\n\n");
}

// Times are rounded to milliseconds before they are split up, so 59.9999 carries into the next
// minute. Hours may grow to three digits, and a negative or NaN time counts as 0.
TEST(CaptionFiles, TimeStamps) {
    struct Case { double t; const char* stamp; } cases[] = {
        {-1, "00:00:00,000"}, {0.0005, "00:00:00,001"}, {360000, "100:00:00,000"},
        {NAN, "00:00:00,000"}, {59.9999, "00:01:00,000"}, {86399.999, "23:59:59,999"},
    };
    for (auto c : cases) {
        std::string text = srt({{c.t, c.t, "x", std::nullopt}});
        // Skips the cue number and its line break, two characters, and takes the text up to the
        // arrow.
        EXPECT_EQ(text.substr(2, text.find(" --> ") - 2), c.stamp) << c.t;
    }
}

// Tags appear once two different speakers occur, and a segment without a speaker stays untagged
// even then.
TEST(CaptionFiles, SpeakersAreTaggedOnlyWhenTwoOccur) {
    std::vector<Segment> two{{0, 1, "Hi", Speaker::You}, {1, 2, " Hello ", Speaker::Guest}, {2, 3, "Hm", std::nullopt}};
    EXPECT_EQ(vtt(two), "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n[You] Hi\n\n"
                        "00:00:01.000 --> 00:00:02.000\n[Guest] Hello\n\n"
                        "00:00:02.000 --> 00:00:03.000\nHm\n\n");
    std::vector<Segment> one{{0, 1, "Hi", Speaker::You}, {1, 2, "Again", Speaker::You}};
    EXPECT_EQ(srt(one), "1\n00:00:00,000 --> 00:00:01,000\nHi\n\n2\n00:00:01,000 --> 00:00:02,000\nAgain\n\n");
    // caption leaves that decision to its second argument. It trims no-break spaces as well as
    // plain ones.
    EXPECT_EQ(caption({0, 1, "\u202fOui !\u00a0", Speaker::Guest}, true), "[Guest] Oui !");
    EXPECT_EQ(caption({0, 1, "Oui", Speaker::Guest}, false), "Oui");
}

TEST(CaptionFiles, CueTextCannotBreakTheFile) {
    // An empty line would end the cue early and "-->" would start a new one; WebVTT also reads
    // "<" as a tag and "&" as a reference.
    std::vector<Segment> s{{0, 1, "one\n\n2\r\nx --> y <b> & z", std::nullopt}};
    EXPECT_EQ(srt(s), "1\n00:00:00,000 --> 00:00:01,000\none\n2\nx --> y <b> & z\n\n");
    // Each character is escaped once: the & that begins &gt; must not become &amp; in turn.
    EXPECT_EQ(vtt(s), "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\none\n2\nx --&gt; y &lt;b&gt; &amp; z\n\n");
}

// Unlike the cue times, the clock drops fractions: 59.99 stays 0:59. Minutes get a leading zero
// only after an hour figure, as in 1:02:05.
TEST(CaptionTexts, ClockAndChapterList) {
    struct Case { double t; const char* clock; } cases[] = {
        {5, "0:05"}, {65, "1:05"}, {3600, "1:00:00"}, {3725.9, "1:02:05"}, {-3, "0:00"}, {NAN, "0:00"}, {59.99, "0:59"},
        {360000, "100:00:00"},
    };
    for (auto c : cases) EXPECT_EQ(clock(c.t), c.clock) << c.t;
    EXPECT_EQ(youtube_chapters({{0, "Intro"}, {65, "Setup"}}), "0:00 Intro\n1:05 Setup\n");
    EXPECT_EQ(youtube_chapters({}), "");
}
