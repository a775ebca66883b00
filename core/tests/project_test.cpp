#include <gtest/gtest.h>

#include "core/project.h"

using namespace quillora_core::project;

TEST(ProjectFile, MinimalDocumentIsWrittenExactly) {
    auto p = parse(R"({"duration":10,"width":1920,"height":1080,"zooms":[]})");
    ASSERT_TRUE(p) << p.error().text;
    const char* expected = R"({
  "duration": 10.0,
  "width": 1920,
  "height": 1080,
  "zooms": [],
  "style": {
    "background": {
      "Gradient": [
        "#4f46e5",
        "#db2777"
      ]
    },
    "padding": 0.06,
    "radius": 0.015,
    "shadow": true,
    "aspect": "Source",
    "cursor_scale": 1.5,
    "cursor_smoothing": 0.08,
    "click_effect": true,
    "hide_idle_cursor": true
  }
})";
    EXPECT_EQ(to_json(*p), expected);
    auto again = parse(to_json(*p));
    ASSERT_TRUE(again);
    EXPECT_EQ(to_json(*again), expected);
}
