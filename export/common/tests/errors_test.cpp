/*
 * Checks that an error's kind outlives added context and that its chain reads outermost first.
 */
#include <gtest/gtest.h>

#include "export/common/errors.h"

namespace quillora_export {
namespace {

TEST(Errors, KindsSurviveContext) {
    EXPECT_EQ(text(cancelled()), "Export cancelled");
    EXPECT_EQ(text(ffmpeg_missing("cancelled")), "Getting ffmpeg: cancelled");

    // Only "Export failed" comes from this call; ffmpeg_missing brings its own prefix.
    auto e = context("Export failed", ffmpeg_missing("No checksum published for ffmpeg"));
    EXPECT_TRUE(is_ffmpeg_missing(e));
    EXPECT_EQ(text(e), "Export failed: Getting ffmpeg: No checksum published for ffmpeg");
    EXPECT_TRUE(is_cancelled(context("Export", cancelled())));

    // A failure that merely reads like a cancel is not one.
    auto look_alike = failed("Export cancelled");
    EXPECT_FALSE(is_cancelled(look_alike));
    // The base error's text ends up as the innermost cause, and to_base joins the chain into one
    // text.
    EXPECT_EQ(to_base(context("Encoding failed", failed(base::Error{"disk full"}))).text, "Encoding failed: disk full");
}

}  // namespace
}  // namespace quillora_export
