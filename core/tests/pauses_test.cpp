#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "base/testing/temp_folder.h"
#include "core/blanks.h"

namespace {

using namespace quillora_core::blanks;

Loudness levels(std::vector<float> db, double window = 0.1) { return Loudness{window, std::move(db)}; }

TEST(Pauses, DetectKeepsNoMarginAtTheEnds) {
    auto cuts = detect(levels({-60, -60, -60, -20}), {-40.0f, 0.2, 0.05}, 0.4);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].start, 0);
    EXPECT_EQ(cuts[0].end, 3 * 0.1 - 0.05);  // 0.25000000000000006, as the arithmetic gives
    EXPECT_FALSE(cuts[0].keep);

    // Reaching the last level ends at the duration, whatever the levels cover.
    for (double duration : {0.3, 0.9}) {
        cuts = detect(levels({-20, -60, -60, -60}), {-40.0f, 0.2, 0.05}, duration);
        ASSERT_EQ(cuts.size(), 1u);
        EXPECT_DOUBLE_EQ(cuts[0].start, 0.15);
        EXPECT_EQ(cuts[0].end, duration);
    }
}

TEST(Pauses, RunLengthAndThreshold) {
    const float q = -60, loud = -20;
    struct Case { std::vector<float> db; double min_pause; size_t count; } cases[] = {
        {{loud, q, q, q, loud}, 0.3, 1},        // exactly the minimum run
        {{loud, q, q, loud}, 0.3, 0},           // one window short
        {{loud, q, loud}, 0.0, 1},              // a minimum of 0 still needs a quiet window
        {{loud, q, q, -40, q, q, loud}, 0.3, 0}, // a level at the threshold ends the run
        {{loud, q, q, NAN, q, q, loud}, 0.3, 0}, // so does NaN
        {{loud, q, q, q, q, q, q, q, q, q, q, q, loud}, 1.1, 1},  // 1.1 / 0.1 is exactly 11
        {{loud, q, q, q, q, q, q, q, q, q, q, loud}, 1.1, 0},
    };
    for (const auto& c : cases) {
        auto cuts = detect(levels(c.db), {-40.0f, c.min_pause, 0.0}, 10);
        EXPECT_EQ(cuts.size(), c.count) << c.db.size() << " levels, minimum " << c.min_pause;
    }
    // The run is the ceiling of the plain quotient: 2.1 / 0.3 is 7.000000000000001, so 8 windows.
    std::vector<float> seven(9, q), eight(10, q);
    seven.front() = seven.back() = eight.front() = eight.back() = loud;
    EXPECT_TRUE(detect(levels(seven, 0.3), {-40.0f, 2.1, 0.0}, 10).empty());
    EXPECT_EQ(detect(levels(eight, 0.3), {-40.0f, 2.1, 0.0}, 10).size(), 1u);
}

TEST(Pauses, MarginsThatMeetDropThePause) {
    std::vector<float> db{-20, -60, -60, -60, -60, -20};
    EXPECT_EQ(detect(levels(db), {-40.0f, 0.2, 0.19}, 10).size(), 1u);
    EXPECT_TRUE(detect(levels(db), {-40.0f, 0.2, 0.2}, 10).empty());
    EXPECT_TRUE(detect(levels(db, 0), {-40.0f, 0.2, 0.0}, 10).empty());
    EXPECT_TRUE(detect(levels(db, std::nan("")), {-40.0f, 0.2, 0.0}, 10).empty());
    EXPECT_TRUE(detect(levels({}), {-40.0f, 0.2, 0.0}, 10).empty());
}

TEST(Pauses, DetectIsAscendingAndApart) {
    std::vector<float> db;
    for (int i = 0; i < 400; ++i) db.push_back((i / 7) % 3 == 0 ? -20.0f : -60.0f);
    auto cuts = detect(levels(db, 0.05), {-45.0f, 0.3, 0.05}, 20);
    ASSERT_FALSE(cuts.empty());
    for (size_t i = 0; i < cuts.size(); ++i) {
        EXPECT_LT(cuts[i].start, cuts[i].end);
        if (i > 0) {
            EXPECT_LE(cuts[i - 1].end, cuts[i].start);
        }
    }
}

TEST(Pauses, RedetectCarriesKeptPausesByMidpoint) {
    // Quiet 2.5–3.9 and 3.9–6.0, split by one loud window, margins 0.
    Loudness l;
    l.window = 0.1;
    l.db.assign(80, -20.0f);
    for (int j = 25; j < 39; ++j) l.db[static_cast<size_t>(j)] = -60.0f;
    for (int j = 40; j < 60; ++j) l.db[static_cast<size_t>(j)] = -60.0f;
    BlankParams params{-40.0f, 0.5, 0.0};
    std::vector<Cut> old{{2.0, 4.0, true}, {4.5, 5.5, false}};
    auto cuts = redetect(old, l, params, 8);
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_NEAR(cuts[0].start, 2.5, 1e-9);
    EXPECT_NEAR(cuts[0].end, 3.9, 1e-9);
    EXPECT_TRUE(cuts[0].keep);    // midpoint 3.2
    EXPECT_NEAR(cuts[1].start, 4.0, 1e-9);
    EXPECT_FALSE(cuts[1].keep);   // midpoint 5.0 lies only in a cut that was not kept

    // An old kept cut that spans far keeps later pauses too, whatever the list's order.
    old = {{4.9, 5.1, true}, {0, 4.0, true}};
    cuts = redetect(old, l, params, 8);
    EXPECT_TRUE(cuts[0].keep);
    EXPECT_TRUE(cuts[1].keep);
    old = {{0, 10, true}, {1, 2, true}};  // overlapping: the long one still holds the midpoints
    cuts = redetect(old, l, params, 8);
    EXPECT_TRUE(cuts[0].keep && cuts[1].keep);
    EXPECT_FALSE(redetect({}, l, params, 8)[0].keep);
}

TEST(Pauses, RedetectMidpointAtAnOldEnd) {
    // Pause 3.9–6.0 (midpoint 4.95) is not kept by an old kept cut 2.0–4.0.
    Loudness l;
    l.window = 0.1;
    l.db.assign(80, -20.0f);
    for (int j = 39; j < 60; ++j) l.db[static_cast<size_t>(j)] = -60.0f;
    auto cuts = redetect({{2.0, 4.0, true}}, l, {-40.0f, 0.5, 0.0}, 8);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_FALSE(cuts[0].keep);
    // A midpoint exactly at an old kept end is outside it.
    cuts = redetect({{2.0, 4.95, true}}, l, {-40.0f, 0.5, 0.0}, 8);
    EXPECT_FALSE(cuts[0].keep);
    cuts = redetect({{4.95, 5.0, true}}, l, {-40.0f, 0.5, 0.0}, 8);
    EXPECT_TRUE(cuts[0].keep);
}

TEST(Loudness, NoiseFloorIsTheTenthPercentile) {
    std::vector<float> db;
    for (int i = 0; i < 25; ++i) db.push_back(-30.0f - static_cast<float>((i * 7) % 25));
    db.push_back(-120.0f);
    db.push_back(std::nanf(""));
    EXPECT_EQ(levels(db).noise_floor(), -52.0f);  // the third lowest of the 25 above −100 dB
    EXPECT_EQ(levels({-120, -150}).noise_floor(), std::nullopt);
    EXPECT_EQ(levels({-100, -30}).noise_floor(), -30.0f);  // −100 itself is not above −100
    EXPECT_EQ(levels({}).noise_floor(), std::nullopt);
}

TEST(Loudness, FileRoundTripsByteIdentically) {
    const std::string text = R"({"window":0.05,"db":[-60.0,-45.5]})";
    auto read = parse_loudness(text);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->window, 0.05);
    EXPECT_EQ(read->db, (std::vector<float>{-60.0f, -45.5f}));
    EXPECT_EQ(to_json(*read), text);

    EXPECT_EQ(to_json(levels({0.06f, -33.3f}, 0.05)), R"({"window":0.05,"db":[0.06,-33.3]})");
    EXPECT_EQ(to_json(levels({-std::numeric_limits<float>::infinity()}, 0.05)), R"({"window":0.05,"db":[null]})");
}

TEST(Loudness, StrictReading) {
    struct Case { const char* text; bool ok; } cases[] = {
        {R"({"window":1,"db":[-3, 2]})", true},             // integers are numbers
        {R"({"window":0.05,"db":[],"rate":48000})", true},  // unknown keys are skipped
        {R"({"db":[]})", false},
        {R"({"window":0.05})", false},
        {R"({"window":0.05,"db":[null]})", false},
        {R"({"window":0.05,"window":0.1,"db":[]})", false},
        {R"({"window":0.05,"db":[]} x)", false},
        {R"({"window":"0.05","db":[]})", false},
        {R"([])", false},
    };
    for (auto c : cases) {
        auto r = parse_loudness(c.text);
        EXPECT_EQ(r.has_value(), c.ok) << c.text;
        if (!r) {
            EXPECT_FALSE(r.error().text.empty());
        }
    }
}

// The kept levels are a take's file: anything planted under its name reads as none at once,
// without waiting on a pipe or reading a device or a huge file.
TEST(Loudness, LoadingNeverFollowsWaitsOrReadsPastTheBound) {
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    test_support::TempFolder take;
    test_support::write_text(take / "kept.json", R"({"window":0.05,"db":[-60.0]})");
    test_support::write_text(take / "sparse.json", "");
    ASSERT_EQ(::truncate((take / "sparse.json").c_str(), 100'000'000'000), 0);  // takes no disk
    ASSERT_EQ(::mkfifo((take / "pipe.json").c_str(), 0600), 0);                  // no writer ever comes
    fs::create_symlink(take / "kept.json", take / "linked.json");
    fs::create_symlink("/dev/zero", take / "endless.json");

    auto kept = load_loudness(take / "kept.json");
    ASSERT_TRUE(kept) << kept.error().text;
    EXPECT_EQ(kept->db, std::vector<float>{-60.0f});
    struct Case { const char* name; const char* cause; } cases[] = {
        {"sparse.json", "the file is larger than 16 MiB"},
        {"pipe.json", "it is a pipe, not a file"},
        {"linked.json", "it is a link, not a file"},
        {"endless.json", "it is a link, not a file"},
    };
    for (const auto& c : cases) {
        auto error = std::make_shared<std::string>();
        ASSERT_TRUE(test_support::ends_within(5s, [file = take / c.name, error] {
            auto read = load_loudness(file);
            *error = read ? "read" : read.error().text;
        })) << c.name;
        EXPECT_EQ(*error, "Can't read " + (take / c.name).string() + ": " + c.cause);
    }
}

// Levels the reader would refuse are never written: every later measurement would be thrown away.
TEST(Loudness, LevelsPastTheBoundAreNotSaved) {
    test_support::TempFolder take;
    const auto file = take / "loudness.json";
    const Loudness small = levels({-60.0f, -20.5f});
    ASSERT_TRUE(save_loudness(file, small));
    EXPECT_EQ(*load_loudness(file), small);
    // Each level "-45.5," is six bytes.
    const Loudness huge = levels(std::vector<float>(max_loudness_bytes / 6 + 1, -45.5f));
    ASSERT_GT(to_json(huge).size(), max_loudness_bytes);
    auto saved = save_loudness(file, huge);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, "the sound levels would be larger than 16 MiB, more than can be read again");
    EXPECT_EQ(*load_loudness(file), small);
}

}  // namespace
