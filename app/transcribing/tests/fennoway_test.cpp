#include <gtest/gtest.h>

#include "app/transcribing/transcribing.h"
#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/services/handoff.h"

using namespace quillora::transcribing;
using test_support::read_text;
using test_support::write_text;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view site = "https://www.orvandel.example";

// An exported video with or without its SubRip captions, and a hand-off folder.
struct Export {
    test_support::TempFolder dir;
    fs::path video = dir / "Demo take.mp4";
    fs::path srt = dir / "Demo take.srt";
    // Only the path is set here. The folder isn't created, so its existence after a call shows
    // that something was written.
    fs::path handoff = dir / "orvandel" / "handoff";
    fs::path file = handoff / "fennoway-repurpose.json";
    // Without captions srt still names the path, but no file is there, which is the case the
    // sender must refuse.
    explicit Export(bool captions = true) {
        write_text(video, "mp4");
        if (captions) write_text(srt, "1\n");
    }
};

}  // namespace

TEST(Fennoway, TheHandOffFileExactlyThenFennowayOpens) {
    test_support::FakePrograms fakes;
    test_support::TempFolder logs;
    // The recorder writes this log when it is run, so the log's existence is the sign of a launch.
    fakes.add_recorder("fennoway", logs / "args");
    Export e;
    auto sent = send_to_fennoway(e.video, "Demo \"take\"", e.handoff, 1700000000, site);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(*sent, e.file);
    // Compared byte for byte: keys sorted, two spaces of indent, the time as a bare number, quotes
    // in the title escaped and no newline at the end.
    EXPECT_EQ(read_text(e.file), "{\n  \"at\": 1700000000,\n  \"from\": \"quillora\",\n  \"media\": \"" + e.video.string() +
                                     "\",\n  \"title\": \"Demo \\\"take\\\"\",\n  \"transcript\": \"" + e.srt.string() +
                                     "\"\n}");
    // The started program runs on its own, so its log may appear only after the call has returned;
    // hence the wait.
    EXPECT_TRUE(test_support::eventually([&] { return fs::exists(logs / "args"); })) << "Fennoway was started";

    auto again = send_to_fennoway(e.video, "", e.handoff, 1700000042, site);
    ASSERT_TRUE(again) << again.error();
    // Read eight seconds after the second send. Finding that send's time and empty title shows
    // that nothing of the first remains.
    auto taken = desktop_kit::handoff::take_in(e.handoff, "fennoway", "repurpose", 1700000050);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->find("at")->text, "1700000042") << "a resend replaces the file";
    EXPECT_EQ(taken->find("title")->text, "");
}

TEST(Fennoway, ChecksComeBeforeAnyWrite) {
    test_support::FakePrograms fakes;
    test_support::TempFolder logs;
    fakes.add_recorder("fennoway", logs / "args");
    Export uncaptioned(false);
    EXPECT_EQ(send_to_fennoway(uncaptioned.video, "t", uncaptioned.handoff, 1, site).error(),
              "Export the video with captions first: Fennoway drafts from its transcript.");
    EXPECT_FALSE(fs::exists(uncaptioned.handoff));

    Export gone;
    fs::remove(gone.video);
    EXPECT_EQ(send_to_fennoway(gone.video, "t", gone.handoff, 1, site).error(),
              gone.video.string() + " isn't there any more: export the take again.");
    fs::create_directory(gone.video);  // a folder of that name is no video either
    EXPECT_TRUE(send_to_fennoway(gone.video, "t", gone.handoff, 1, site).error().ends_with("export the take again."));

    // Video and captions both exist here, so the absent folder is the only reason left to refuse.
    Export homeless;
    EXPECT_EQ(send_to_fennoway(homeless.video, "t", std::nullopt, 1, site).error(),
              "This computer has no settings folder to hand the video over through");
    // The log is shared by all the refusals above, so this one check covers them together.
    EXPECT_FALSE(fs::exists(logs / "args"));

    Export blocked;
    // A plain file in place of the parent folder makes creating the hand-off folder fail, even for
    // a user with full rights.
    write_text(blocked.dir / "orvandel", "a file where the folder should be");
    auto refused = send_to_fennoway(blocked.video, "t", blocked.handoff, 1, site);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Couldn't create " + blocked.handoff.string() + ": ")) << refused.error();
}

TEST(Fennoway, WithoutFennowayTheFileStaysAndThePersonLearnsWhereToGetIt) {
    test_support::TempFolder empty;
    // With an empty folder as the whole PATH, a Fennoway installed on the test machine can't be
    // found either.
    test_support::ScopedEnv path("PATH", empty.path.string());
    Export e;
    auto sent = send_to_fennoway(e.video, "t", e.handoff, 5, site);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "Fennoway isn't installed: get it at https://www.orvandel.example/en/apps/fennoway, then send again.");
    EXPECT_TRUE(fs::exists(e.file));
}

TEST(Fennoway, TheOuterCallUsesTheConfigurationFolder) {
    test_support::TempFolder config;
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());
    test_support::FakePrograms fakes;
    test_support::TempFolder logs;
    fakes.add_recorder("fennoway", logs / "args");
    Export e;
    auto sent = send_to_fennoway(e.video, "t");
    ASSERT_TRUE(sent) << sent.error();
    // The short overload takes its folder from the configuration folder, with orvandel/handoff
    // below it.
    EXPECT_EQ(*sent, config / "orvandel" / "handoff" / "fennoway-repurpose.json");
}
