/*
 * Checks the table that Scene::track builds and the JSON that to_json makes of it. Frames lie in
 * one flat float array, track_stride numbers each, so a test reaches frame i at i · track_stride
 * and compares it with Scene::frame at i / fps. Other tests parse the text back, compare it
 * literally, or give inputs that frame_count must refuse. The last one fills a Track by hand,
 * since its values are meant only for the writer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/json_read.h"
#include "render/track.h"

using namespace quillora_render;
using quillora_core::events::EventLog;
using quillora_core::project::Project;

namespace {

Project document(uint32_t width, uint32_t height, double duration) {
    Project p;
    p.width = width;
    p.height = height;
    p.duration = duration;
    return p;
}

}  // namespace

TEST(Track, HoldsOneFrameForEachStepAndOneMore) {
    // 10 s at 30 fps is 300 steps plus one, 301 · 11 = 3311 numbers. 10.01 s is 300.3 steps,
    // rounded up to 301, so 302 frames. Zero, negative and NaN durations still give the single
    // frame at time 0.
    struct Case { double duration; size_t numbers; } cases[] = {
        {10, 3311}, {10.01, 302 * 11}, {0, 11}, {-5, 11}, {NAN, 11},
    };
    for (auto c : cases) {
        Scene scene = Scene::create(document(1920, 1080, c.duration), {});
        auto track = scene.track(1920, 1080, 30);
        ASSERT_TRUE(track) << track.error().text;
        EXPECT_EQ(track->frames.size(), c.numbers) << c.duration;
    }
}

TEST(Track, FramesAreTheScenesFramesAtEachStep) {
    Project p = document(1920, 1080, 10.01);
    p.style.hide_idle_cursor = false;
    p.zooms = {{2, 6, 2, 0.7f, 0.4f}};
    // The pointer leaves the zoomed view after the click: a ring without a cursor.
    EventLog log{{{0, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, {3.2, 0.05f, 0.5f}, {10, 0.05f, 0.5f}}, {{3.0, 0.5f, 0.5f}}};
    Scene scene = Scene::create(p, log);
    auto track = scene.track(1920, 1080, 30);
    ASSERT_TRUE(track);
    ASSERT_EQ(track->frames.size(), 302 * track_stride);
    // The indexes pick 0 s, the zoom at 2.5 s, two frames with the pointer out of view, and the
    // last frame, which at 10.03 s lies past the end of the recording.
    for (size_t i : {0u, 75u, 96u, 97u, 301u}) {
        // Dividing by 30.0 repeats the arithmetic of Scene::track, so both sides get the same
        // double and can be compared for equality without a tolerance.
        Frame f = scene.frame(1920, 1080, i / 30.0);
        const float* n = &track->frames[i * track_stride];
        EXPECT_EQ(n[0], f.viewport.x) << i;
        EXPECT_EQ(n[2], f.viewport.w) << i;
        EXPECT_EQ(n[5], f.cursor ? f.cursor->height : 0.0f) << i;
        EXPECT_EQ(n[9], f.ring ? f.ring->radius : 0.0f) << i;
    }
    // 3.2 s: the ring of the click at 3 s still runs while the cursor is out of view.
    const float* n = &track->frames[96 * track_stride];
    EXPECT_GT(n[9], 0);
    EXPECT_GT(n[10], 0);
    // Columns 3 to 6 hold the cursor, which is written as zeros when the frame has none.
    for (int k = 3; k <= 6; ++k) EXPECT_EQ(n[k], 0.0f) << k;
}

TEST(Track, FrameNumbersReadBackExactly) {
    Project p = document(2880, 1800, 12);
    p.zooms = {{1, 4, 2.5f, 0.3f, 0.7f}, {6, 9, 1.8f, 0.9f, 0.1f}};
    p.removed = {{4.5, 5.2}};
    EventLog log;
    // Waves sampled a hundred times a second give many different fractions, a harder test of the
    // number format than round values.
    for (int i = 0; i <= 1200; ++i)
        log.cursor.push_back({i / 100.0, 0.5f + 0.4f * std::sin(i / 90.0f), 0.5f + 0.3f * std::cos(i / 60.0f)});
    // The last two clicks are 0.1 s apart, so the second falls within the half second of the first
    // one's ring.
    log.clicks = {{1.5, 0.4f, 0.4f}, {7.2, 0.8f, 0.2f}, {7.3, 0.8f, 0.2f}};
    auto track = Scene::create(p, log).track(1920, 1200, 30);
    ASSERT_TRUE(track);
    auto value = base::json::parse(to_json(*track));
    ASSERT_TRUE(value) << value.error().text;
    const base::json::Value* frames = value->find("frames");
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->items.size(), track->frames.size());
    base::json::Reader reader;
    // Each number must come back as the identical float; the first mismatch ends the test instead
    // of reporting thousands.
    for (size_t i = 0; i < frames->items.size(); ++i)
        ASSERT_EQ(reader.f32(frames->items[i], "frames"), track->frames[i]) << i;
    EXPECT_TRUE(reader.ok());
}

TEST(Track, WritesCompactJsonInKeyOrder) {
    // 0.5 s at 4 fps is 2 steps, so three frames. Removing 0.125 s leaves 0.375 s, and speed 2
    // makes the video 0.1875 s long. These are binary fractions, so the expected text needs no
    // rounding.
    Project p = document(100, 100, 0.5);
    p.style.padding = 0;
    p.style.radius = 0;
    p.style.shadow = false;
    p.style.click_effect = false;
    p.removed = {{0.125, 0.25}};
    p.speed = 2;
    auto track = Scene::create(p, {}).track(100, 100, 4);
    ASSERT_TRUE(track);
    const std::string frame = "0.0,0.0,1.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0";
    EXPECT_EQ(to_json(*track),
              "{\"fps\":4.0,\"width\":100,\"height\":100,\"content\":{\"x\":0.0,\"y\":0.0,\"w\":100.0,\"h\":100.0},"
              "\"radius\":0.0,\"shadow\":null,\"skips\":[[0.125,0.25]],\"speed\":2.0,\"duration\":0.1875,"
              "\"ripple_stroke\":0.14,\"frames\":[" + frame + "," + frame + "," + frame + "]}");
}

TEST(Track, TakesItsConstantsFromTheFirstFrame) {
    Project p = document(2880, 1800, 10);  // default style: shadow on, no cuts
    Scene scene = Scene::create(p, {});
    auto [w, h] = scene.output_size(1920);
    auto track = scene.track(w, h, 30);
    ASSERT_TRUE(track);
    std::string json = to_json(*track);
    // A search with rfind from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(json.rfind("{\"fps\":30.0,\"width\":1920,\"height\":1200,\"content\":{", 0), 0u) << json.substr(0, 80);
    // 0.012f · 1200 in single precision is 14.400001.
    EXPECT_NE(json.find(",\"radius\":18.0,\"shadow\":{\"dy\":14.400001,\"sigma\":24.0,\"alpha\":0.45},\"skips\":[],"
                        "\"speed\":1.0,\"duration\":10.0,\"ripple_stroke\":0.14,\"frames\":["),
              std::string::npos)
        << json.substr(0, 300);
    EXPECT_EQ(track->content, scene.frame(w, h, 0).content);
}

TEST(Track, RefusesWhatWouldExhaustMemory) {
    // The first three durations exceed 24 hours, the next four rates are not positive finite
    // numbers, and the last pair passes both checks but asks for 8e10 steps.
    struct Case { double duration, fps; } cases[] = {
        {1e12, 30}, {INFINITY, 30}, {86401, 30}, {10, 0}, {10, -30}, {10, NAN}, {10, INFINITY}, {80000, 1e6},
    };
    for (auto c : cases) {
        auto track = Scene::create(document(1920, 1080, c.duration), {}).track(1920, 1080, c.fps);
        ASSERT_FALSE(track) << c.duration << " at " << c.fps;
        EXPECT_FALSE(track.error().text.empty());
    }
}

TEST(Track, NumbersThatAreNotFiniteAreWrittenAsNull) {
    Track track;
    track.fps = INFINITY;
    track.content = {NAN, 1, 2, 3};
    track.skips = {{1, INFINITY}};
    // One frame of a recognisable filler, with two cursor columns then spoiled.
    track.frames.assign(track_stride, 0.5f);
    track.frames[3] = NAN;
    track.frames[4] = -INFINITY;
    const std::string json = to_json(track);
    EXPECT_EQ(json.rfind("{\"fps\":null,\"width\":0,\"height\":0,\"content\":{\"x\":null,\"y\":1.0,", 0), 0u) << json;
    EXPECT_NE(json.find("\"skips\":[[1.0,null]]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"frames\":[0.5,0.5,0.5,null,null,0.5,"), std::string::npos) << json;
    // JSON has no notation for infinity or NaN, so writing null keeps the text parseable.
    EXPECT_TRUE(base::json::parse(json).has_value());
}
