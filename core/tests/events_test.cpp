/*
 * Checks the pointer log from text to file and back: JSON is parsed into an EventLog, written
 * again with to_json, looked up by time with position_at, saved and loaded as a real file, and
 * thinned to a byte bound. Many checks compare exact text, exact floats or whole error messages,
 * so a change in key order, number format or wording shows up here. The tests that touch the disk
 * work in temporary folders. The thinning test joins the pieces: written_size, thinned, save and
 * load have to agree on one bound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/testing/temp_folder.h"
#include "base/testing/decimal_comma.h"
#include "core/events.h"

using namespace quillora_core::events;
using namespace std::chrono_literals;

TEST(EventsFile, EmptyLogAndExactRoundTrip) {
    EXPECT_EQ(to_json(EventLog{}), R"({"cursor":[],"clicks":[]})");
    auto empty = parse(R"({"cursor":[],"clicks":[]})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, EventLog{});

    // This is the writer's own form, with keys in the order t, x, y, button and whole numbers
    // ending in .0, so reading and writing it again must give the same bytes.
    const std::string text = R"({"cursor":[{"t":0.0,"x":0.5,"y":0.25}],"clicks":[{"t":1.5,"x":0.1,"y":0.2,"button":"Left"}]})";
    auto log = parse(text);
    ASSERT_TRUE(log) << log.error().text;
    EXPECT_EQ(to_json(*log), text);
    // Compared exactly, not nearly: the text 0.1 has to become the single precision value closest
    // to it.
    EXPECT_EQ(log->clicks[0].x, 0.1f);
}

TEST(EventsFile, ReadsTheFormsWritersMayUse) {
    // All of this differs from what to_json writes and is still accepted: blanks around the log,
    // clicks before cursor, fields in another order, whole and exponent numbers, the button as an
    // object with a null, and unknown keys at the top, in a sample and in a click, one of them
    // holding nested containers.
    auto log = parse(R"( {"clicks":[{"button":{"Right":null},"y":2,"x":-0.5,"t":3,"pressure":[1,{"a":null}]}],)"
                     R"("cursor":[{"t":1e0,"x":1.25,"y":0.5,"note":"outside"}],"version":2} )");
    ASSERT_TRUE(log) << log.error().text;
    ASSERT_EQ(log->clicks.size(), 1u);
    EXPECT_EQ(log->clicks[0], (Click{3.0, -0.5f, 2.0f, Button::Right}));
    EXPECT_EQ(log->cursor[0], (CursorSample{1.0, 1.25f, 0.5f}));
}

TEST(EventsFile, RefusesWhatIsNotALog) {
    // `names` is the part of the message that leads to the fault: the field, the rejected value or
    // the place. A null x and a missing x are both told by the name of the field.
    struct Case { const char* text; const char* names; } cases[] = {
        {R"({"cursor":[],"clicks":[{"t":1,"x":0,"y":0,"button":"left"}]})", "\"left\""},
        {R"({"cursor":[],"clicks":[{"t":1,"x":0,"y":0,"button":{"Middle":null}}]})", "\"Middle\""},
        {R"({"cursor":[],"clicks":[{"t":1,"x":0,"y":0}]})", "\"button\""},
        {R"({"cursor":[{"t":1,"x":null,"y":0}],"clicks":[]})", "\"x\""},
        {R"({"cursor":[{"t":1,"y":0}],"clicks":[]})", "\"x\""},
        {R"({"cursor":[{"t":1,"x":0,"x":1,"y":0}],"clicks":[]})", "duplicate field \"x\""},
        {R"({"cursor":[{"t":1,"x":0,"y":0,"z":1,"z":2}],"clicks":[]})", "duplicate field \"z\""},
        {R"({"cursor":[],"cursor":[],"clicks":[]})", "duplicate field \"cursor\""},
        {R"({"cursor":[]})", "\"clicks\""},
        {R"({"cursor":null,"clicks":[]})", "\"cursor\""},
        {R"({"cursor":[],"clicks":[]}])", "line 1"},
        {R"([[],[]])", "expected an object"},
        {R"({"cursor":[{"t":"1","x":0,"y":0}],"clicks":[]})", "\"t\""},
        {R"({"cursor":[{"t":1,"x":0,"y":1e39}],"clicks":[]})", "\"y\""},  // beyond single precision
    };
    for (auto& c : cases) {
        auto log = parse(c.text);
        ASSERT_FALSE(log) << c.text;
        EXPECT_NE(log.error().text.find(c.names), std::string::npos) << c.text << "\n  → " << log.error().text;
    }
    // The brackets balance and "x" is an unknown key at the top level, so depth is the one thing
    // left to refuse: a value that is skipped still counts towards the nesting limit.
    auto deep = parse(std::string(R"({"cursor":[],"clicks":[],"x":)") + std::string(130, '[') + std::string(130, ']') + "}");
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().text.find("nesting"), std::string::npos);
}

TEST(EventsFile, NulByteAfterTheLogIsRefused) {
    using namespace std::string_literals;
    auto log = parse("{\"cursor\":[],\"clicks\":[]}\n\0junk"s);
    ASSERT_FALSE(log);
    EXPECT_NE(log.error().text.find("NUL byte is not JSON at line 2 column 1"), std::string::npos) << log.error().text;
}

TEST(EventsFile, NumbersThatAreNotFiniteAreLeftOut) {
    EventLog log;
    // JSON has no spelling for NaN or infinity, so one such number drops its whole sample or
    // click, whichever field it is in; the others keep their order and the text stays readable.
    log.cursor = {{0.0, 0.5f, 0.5f}, {0.1, NAN, 0.5f}, {0.2, 0.25f, 0.75f}, {INFINITY, 0.0f, 0.0f}};
    log.clicks = {{1.0, 0.1f, -INFINITY, Button::Left}, {2.0, 0.3f, 0.4f, Button::Right}};
    const std::string text = to_json(log);
    EXPECT_EQ(text, R"({"cursor":[{"t":0.0,"x":0.5,"y":0.5},{"t":0.2,"x":0.25,"y":0.75}],"clicks":[{"t":2.0,"x":0.3,"y":0.4,"button":"Right"}]})");
    ASSERT_TRUE(parse(text));
}

TEST(EventsPosition, LooksUpAndInterpolates) {
    // Sorted by time, with two samples sharing 3.0. Halfway from 1.0 to 2.0 the pointer is halfway
    // from (0, 0) to (1, 0.5), which gives (0.5, 0.25) at 1.5.
    const std::vector<CursorSample> samples{{1.0, 0.0f, 0.0f}, {2.0, 1.0f, 0.5f}, {3.0, 0.5f, 0.5f}, {3.0, 0.25f, 0.75f}};
    struct Case { double t; Position at; } cases[] = {
        {0.0, {0.0f, 0.0f}},      // before the first sample: its position
        {1.0, {0.0f, 0.0f}},      // exactly at a sample
        {1.5, {0.5f, 0.25f}},     // between
        {2.0, {1.0f, 0.5f}},
        {3.0, {0.25f, 0.75f}},    // equal times: the later sample, no division by zero
        {9.0, {0.25f, 0.75f}},    // after the last: no extrapolation
    };
    for (auto c : cases) EXPECT_EQ(position_at(samples, c.t), c.at) << c.t;
    // With no samples there is no position at all, which callers can tell apart from a position of
    // 0, 0.
    EXPECT_FALSE(position_at({}, 1.0));
    const std::vector<CursorSample> one{{5.0, 0.3f, 0.7f}};
    for (double t : {0.0, 5.0, 100.0}) EXPECT_EQ(position_at(one, t), (Position{0.3f, 0.7f}));
    EventLog log{samples, {}};
    EXPECT_EQ(log.cursor_at(1.5), (Position{0.5f, 0.25f}));
}

TEST(EventsFile, SavedFileIsTheSameTextAndReplacesWhole) {
    // A writable array, because mkdtemp puts the folder's real name over the X's.
    char tmpl[] = "/tmp/quillora-events-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    EventLog log;
    // Fifty thousand samples make well over a megabyte of text, so the comparison below covers far
    // more than a short write would.
    for (int i = 0; i < 50'000; ++i) log.cursor.push_back({i / 240.0, 0.001f * (i % 1000), 0.5f});
    log.clicks = {{1.0, 0.5f, 0.5f, Button::Left}, {2.0, NAN, 0.5f, Button::Right}};
    ASSERT_TRUE(save(log, dir / "events.json"));
    // The second save meets a file that already exists and must replace it. The count of one entry
    // below then shows that neither save leaves a helper file behind.
    ASSERT_TRUE(save(log, dir / "events.json"));
    auto text = base::files::read(dir / "events.json");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, to_json(log));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    std::filesystem::remove_all(dir);
}

// The lexer's own numbers follow the locale's decimal point; what we read must not.
TEST(EventsFile, DecimalCommaLocaleReadsTheSameLog) {
    // Each number is awkward in its own way: 0.1 and 0.06 have no exact binary form, 1e-400 is
    // below the smallest double, 1e-45 is among the smallest singles, and the whole-number token
    // -0 must keep its sign.
    const std::string text =
        R"({"cursor":[{"t":0.1,"x":0.06,"y":-0.0},{"t":1e-400,"x":1e-45,"y":2}],"clicks":[{"t":-0,"x":0.5,"y":0.25,"button":"Right"}]})";
    auto plain = parse(text);
    ASSERT_TRUE(plain) << plain.error().text;
    EXPECT_EQ(plain->cursor[0].t, 0.1);
    EXPECT_EQ(plain->cursor[0].x, 0.06f);
    EXPECT_TRUE(std::signbit(plain->clicks[0].t));
    // Declared outside the block and started as a failure, so the result outlives the locale and
    // the checks run after the block has ended.
    base::Result<EventLog> comma = base::fail("not read");
    std::string written;
    {
        test_support::DecimalComma locale;
        // Without such a locale the rest would prove nothing, so the test fails here instead of
        // passing unproved.
        ASSERT_FALSE(locale.failed) << *locale.failed;
        comma = parse(text);
        written = comma ? to_json(*comma) : "";
    }
    ASSERT_TRUE(comma) << comma.error().text;
    EXPECT_EQ(*comma, *plain);
    // A decimal comma in the output would break the JSON, so what was written under the locale is
    // compared as text too.
    EXPECT_EQ(written, to_json(*plain));
}

// A take's log is read within the bound of other take files: whatever stands under the name, the
// take opens without pointer data instead of filling the memory or waiting for ever.
TEST(EventsFile, LoadingNeverWaitsOrReadsPastTheBound) {
    test_support::TempFolder take;
    namespace fs = std::filesystem;
    EventLog clicked;
    clicked.clicks.push_back({0.5, 0.25f, 0.75f});
    ASSERT_TRUE(save(clicked, take / "saved.json"));
    { std::ofstream(take / "sparse.json"); }
    ASSERT_EQ(::truncate((take / "sparse.json").c_str(), 100'000'000'000), 0);  // 100 GB that take no disk
    // Opening a pipe to read normally blocks until somebody opens it to write, which is the
    // endless wait this case stands for.
    ASSERT_EQ(::mkfifo((take / "pipe.json").c_str(), 0600), 0);                  // no writer ever comes
    fs::create_directory(take / "folder.json");
    test_support::write_text(take / "damaged.json", "{\"cursor\":[");
    fs::create_symlink(take / "saved.json", take / "linked.json");  // a take's files are never links of ours
    fs::create_symlink("/dev/zero", take / "endless.json");
    struct Case { const char* name; const char* cause; } cases[] = {
        {"sparse.json", "the file is larger than 256 MiB"},
        {"pipe.json", "it is a pipe, not a file"},
        {"folder.json", "it is a folder, not a file"},
        {"linked.json", "it is a link, not a file"},
        {"endless.json", "it is a link, not a file"},
        {"missing.json", "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto error = std::make_shared<std::string>();
        // The path and the shared string are captured by value, so the call still owns what it
        // touches if it runs past the 5 s and the loop has moved on.
        ASSERT_TRUE(test_support::ends_within(5s, [file = take / c.name, error] {
            auto log = load(file);
            *error = log ? "read" : log.error().text;
        })) << c.name;
        // linked.json leads to a log that loads under its own name, so its refusal shows that the
        // link itself is judged and not its target.
        EXPECT_EQ(*error, "Can't read " + (take / c.name).string() + ": " + c.cause);
    }
    EXPECT_FALSE(load(take / "damaged.json"));
    auto saved = load(take / "saved.json");
    ASSERT_TRUE(saved) << saved.error().text;
    EXPECT_EQ(*saved, clicked);
}

// A log whose text would pass the reader's bound (an hours-long recording's) is thinned to it:
// every click, the ends, the rests and the steps out of and into the picture stay, the path
// barely moves, and the file saved with that bound reads back within it.
TEST(EventsThinned, ALogPastTheBoundKeepsEveryClickAndRestAndReadsBack) {
    EventLog log;
    const double tick = 1.0 / 240;
    std::vector<CursorSample> rests;  // both samples of each
    double t = 0;
    for (int i = 0; i < 240 * 40; ++i, t += tick) {
        // `u` counts only the time in motion while `t` also counts the rests, so after a rest the
        // path goes on from where it stopped.
        const double u = i * tick;  // along the path
        float x = static_cast<float>(0.5 + 0.4 * std::sin(u)), y = static_cast<float>(0.5 + 0.4 * std::cos(0.7 * u));
        if (u >= 20 && u < 21) x = 1.01f;  // away past the right edge for a second
        log.cursor.push_back({t, x, y});
        // This holds for i = 1200, 3600, 6000 and 8400, so four rests stretch 40 s of motion to
        // about 48 s and bring 9,600 samples to 9,604.
        if (i % 2400 == 1200) {  // a rest of 2 s every 10 s, its place logged again before the move
            rests.push_back(log.cursor.back());
            t += 2;
            log.cursor.push_back({t, x, y});
            rests.push_back(log.cursor.back());
        }
        if (i % 120 == 7) log.clicks.push_back({t, x, y, i % 240 == 7 ? Button::Left : Button::Right});
    }
    // The size worked out without writing must match the real text to the byte, since the bounds
    // below are shares of it. A bound of exactly that size still counts as fitting.
    const size_t whole = written_size(log);
    ASSERT_EQ(whole, to_json(log).size());
    EXPECT_EQ(thinned(log, whole), log) << "a log that fits stays as it is";

    test_support::TempFolder take;
    for (double share : {0.7, 0.4}) {
        const size_t bound = static_cast<size_t>(static_cast<double>(whole) * share);
        const EventLog thin = thinned(log, bound);
        EXPECT_LE(to_json(thin).size(), bound) << share;
        EXPECT_EQ(written_size(thin), to_json(thin).size()) << share;
        EXPECT_EQ(thin.clicks, log.clicks) << share;
        // At least half of the proportional share has to stay: at 0.4 that is more than 1,920 of
        // the 9,604 samples.
        EXPECT_GT(thin.cursor.size(), log.cursor.size() * share / 2) << "no more is dropped than needs be";
        // Kept in order, each one of the log's own.
        size_t at = 0;
        // `at` only moves forward, so a sample that was altered or put out of order runs it to the
        // end of the log and fails.
        for (const auto& s : thin.cursor) {
            while (at < log.cursor.size() && !(log.cursor[at] == s)) ++at;
            ASSERT_LT(at, log.cursor.size()) << share;
        }
        auto has = [&](const CursorSample& s) { return std::ranges::find(thin.cursor, s) != thin.cursor.end(); };
        EXPECT_TRUE(has(log.cursor.front()));
        EXPECT_TRUE(has(log.cursor.back()));
        for (const auto& r : rests) EXPECT_TRUE(has(r)) << "the rest at " << r.t;
        for (size_t i = 1; i < log.cursor.size(); ++i) {
            // The path steps out past x = 1 once and back once. Both samples of each step must
            // stay, or interpolation would turn the jump into a slow slide over the edge.
            const bool was = log.cursor[i - 1].x <= 1, is = log.cursor[i].x <= 1;
            if (was != is) {
                EXPECT_TRUE(has(log.cursor[i - 1]) && has(log.cursor[i])) << "the step at " << log.cursor[i].t;
            }
        }
        double worst = 0;
        // Dropped samples are looked up among the kept ones. The distance is in fractions of the
        // picture, so 0.001 is about 2 pixels across a width of 1920.
        for (const auto& s : log.cursor) {
            auto p = position_at(thin.cursor, s.t);
            worst = std::max(worst, double(std::hypot(p->x - s.x, p->y - s.y)));
        }
        EXPECT_LT(worst, 0.001) << share;

        // Here save gets the full log and does the thinning itself; reading back exactly `thin`
        // shows that it keeps the same samples as a direct call.
        ASSERT_TRUE(save(log, take / "events.json", bound)) << share;
        EXPECT_LE(std::filesystem::file_size(take / "events.json"), bound);
        auto back = load(take / "events.json", bound);
        ASSERT_TRUE(back) << back.error().text;
        EXPECT_EQ(*back, thin);
    }
}
