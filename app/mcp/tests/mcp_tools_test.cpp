// The application's tools through the built executable, as an assistant reaches them: a
// session of request lines, each answer read back in order, with its own home, configuration,
// takes library and shared library, and no display.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "core/project.h"
#include "transcribe/testing/fake_gateway.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What `du` says the folder holds on disk, in bytes.
uintmax_t du_bytes(const fs::path& folder) {
    // One total for the folder (-s) in units of one byte (-B1). The output is the number, a tab
    // and the path; std::stoull stops at the tab. A failed run is recorded as a test failure and
    // gives 0.
    base::process::Command du{{"du", "-s", "-B1", folder.string()}};
    auto counted = base::process::run(du);
    EXPECT_TRUE(counted && counted->ok()) << (counted ? counted->error : counted.error().text);
    return counted && counted->ok() ? std::stoull(counted->output) : 0;
}

// One assistant's surroundings in a temporary folder. calls() writes the request lines, results()
// feeds them to a single run of the executable and returns the answers by position, and value_of()
// or error_of() opens an answer. Each results() call starts a new process, so what lasts between
// two of them is what is on disk. "home" must stay declared before "takes", which is built from
// it.
struct Session {
    test_support::TempFolder home;
    fs::path takes = home / "takes";
    // Read when results() builds the environment, so a test with a gateway of its own must set
    // this before its calls.
    std::string gateway = "http://127.0.0.1:9/";  // nothing listens there

    Session() { fs::create_directories(takes); }

    // The answers to the calls, in order: each the "result" member of its reply.
    std::vector<json> calls(const std::vector<std::pair<std::string, json>>& requests) {
        std::string input;
        // Each request must be one line, and dump() without an indent writes no line breaks, even
        // for text that holds them. The ids count from 0, but the answers are matched by order and
        // not by id.
        for (size_t i = 0; i < requests.size(); ++i)
            input += json{{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/call"},
                          {"params", {{"name", requests[i].first}, {"arguments", requests[i].second}}}}.dump() + "\n";
        return results(input);
    }

    // Takes raw lines, for requests that calls() can't write: other methods, a missing name, or a
    // name that is no text.
    std::vector<json> results(const std::string& input) {
        base::process::Command command;
        command.argv = {QUILLORA_EXECUTABLE, "mcp"};
        command.input = base::process::In::Text;
        command.input_text = input;
        // These point the program at the temporary folder, so that a run neither reads nor changes
        // the configuration and libraries of the person running the tests. The two display
        // variables have no value, as the tools must work without a desktop.
        command.env = {{"HOME", home.path.string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"QUILLORA_LIBRARY", takes.string()},
                       {"ORVANDEL_LIBRARY", (home / "shared").string()},
                       {"QUILLORA_GATEWAY_URL", gateway},
                       {"DISPLAY", std::nullopt},
                       {"WAYLAND_DISPLAY", std::nullopt}};
        command.timeout = std::chrono::seconds(60);
        auto finished = base::process::run(command);
        EXPECT_TRUE(finished && !finished->timed_out) << (finished ? finished->error : finished.error().text);
        std::vector<json> out;
        // An empty list, which the callers' ASSERT on the number of answers catches before they
        // index into it.
        if (!finished) return out;
        EXPECT_EQ(finished->code, 0) << finished->error;
        // Each line ended by a line break is one reply; text after the last break is left out. A
        // reply without a "result" member adds a null, so the answers after it keep their places.
        for (size_t at = 0, end; (end = finished->output.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(json::parse(finished->output.substr(at, end - at))["result"]);
        return out;
    }

    // The duration goes into the project and has nothing to do with the recording, which holds no
    // video. A test that needs real sound or pictures must replace screen.mov.
    fs::path take(const std::string& name, double duration, uintmax_t bytes = 1000) {
        fs::path dir = takes / name;
        fs::create_directories(dir);
        test_support::write_text(dir / "screen.mov", "");
        // Sets the length without writing the data. Where the file system keeps sparse files, the
        // space held is far less than the length, which is why the listed sizes are checked
        // against du.
        fs::resize_file(dir / "screen.mov", bytes);
        EXPECT_TRUE(quillora_core::project::Project::create(1920, 1080, {}, duration).save(dir / "project.json"));
        return dir;
    }
};

// A tool's answer is text that itself holds JSON, hence the second parse. The EXPECT doesn't stop
// here: if the answer is a refusal, its plain words then fail to parse and the exception ends the
// test.
json value_of(const json& result) {
    EXPECT_EQ(result["isError"], false) << result.dump();
    return json::parse(result["content"][0]["text"].get<std::string>());
}

std::string error_of(const json& result) {
    EXPECT_EQ(result["isError"], true) << result.dump();
    return result["content"][0]["text"];
}

}  // namespace

TEST(McpTools, UnknownNamesAreRefusedByteForByte) {
    Session s;
    // Written by hand because calls() sends a text name and an arguments member each time. Names
    // are matched exactly, so a capital letter or a trailing space makes another name. A missing
    // name and the number 7 both read as an empty one, which leaves "no tool " with its trailing
    // space.
    std::string input =
        "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"Export\"}}\n"
        "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"export \"}}\n"
        "{\"id\":3,\"method\":\"tools/call\",\"params\":{}}\n"
        "{\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":7}}\n";
    auto answers = s.results(input);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(error_of(answers[0]), "no tool Export");
    EXPECT_EQ(error_of(answers[1]), "no tool export ");
    EXPECT_EQ(error_of(answers[2]), "no tool ");
    EXPECT_EQ(error_of(answers[3]), "no tool ");
}

TEST(McpTools, ListsTheBuiltToolsThenTheLibrarys) {
    Session s;
    auto answers = s.results("{\"id\":1,\"method\":\"tools/list\"}\n");
    ASSERT_EQ(answers.size(), 1u);
    std::vector<std::string> names;
    for (auto& tool : answers[0]["tools"]) names.push_back(tool["name"]);
    // Must come before the next lines: with fewer than nine names, end() - 9 would point before
    // the start of the list.
    ASSERT_GE(names.size(), 9u);
    EXPECT_EQ(names.front(), "list_takes");
    EXPECT_EQ(std::vector<std::string>(names.end() - 9, names.end()),
              (std::vector<std::string>{"list_media", "get_media", "calendar", "plan_media", "fulfil_plan",
                                        "set_media_status", "set_media_tags", "set_media_notes", "add_media"}));
}

namespace {

// Every description in a schema or tool, with where it stands.
void descriptions(const json& value, const std::string& where, std::vector<std::pair<std::string, std::string>>& out) {
    // Walks the whole value, adding ".key" to the place for each object it enters; list items keep
    // the place of their list. For a tool x, {"a":{"description":"d"}} gives the place "x.a" and
    // the text "d". A "description" that is no text, such as an argument of that name, is walked
    // like other members.
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (key == "description" && member.is_string()) out.emplace_back(where, member.get<std::string>());
            else descriptions(member, where + "." + key, out);
        }
    } else if (value.is_array()) {
        for (const auto& item : value) descriptions(item, where, out);
    }
}

}  // namespace

// The catalogue and the instructions speak of what a recording needs here (an X11 display,
// PulseAudio), never of another system's permissions, prompts, settings or desktop parts.
TEST(McpTools, DescriptionsNameNothingOfAnotherSystem) {
    // Looked for as plain parts of the text, with capitals counting. "Mac" would therefore also
    // catch "Machine" but not "macOS", which has its own entry, and "brew " keeps its space so
    // that "brewing" passes.
    const std::vector<std::string> other_system = {
        "permission",      // a recording needs no grant here
        "prompt",          // nothing asks the person anything before a recording
        "System Settings", "System Preferences", "Privacy",
        "Screen Recording",  // the name of another system's privacy setting
        "menu bar", "Dock", "Finder", "Spotlight", "Keychain", "Launchpad", "Applications folder",
        "Mac", "macOS", "Apple", "ScreenCaptureKit", "Core Audio",
        "\u2318", "\u2325",  // the command and option keys
        "Homebrew", "brew ", "disk image", ".dmg", ".app",
    };
    Session s;
    auto answers = s.results("{\"id\":1,\"method\":\"initialize\",\"params\":{}}\n{\"id\":2,\"method\":\"tools/list\"}\n");
    ASSERT_EQ(answers.size(), 2u);
    std::vector<std::pair<std::string, std::string>> texts{{"instructions", answers[0]["instructions"]}};
    for (const auto& tool : answers[1]["tools"]) descriptions(tool, tool["name"], texts);
    // Without a lower bound, a walk that found nothing would let the loop below pass with no text
    // checked.
    ASSERT_GE(texts.size(), 29u);  // the instructions and every tool's own description at least
    for (const auto& [where, text] : texts)
        for (const auto& word : other_system) EXPECT_EQ(text.find(word), std::string::npos) << where << " says " << word << ": " << text;
}

TEST(McpTools, TakesAreListedDescribedAndEdited) {
    Session s;
    // The sizes here and below are lengths. What list_takes should report is the space held on
    // disk, so neither number is expected in the answer.
    s.take("2025-01-02 10.11.12", 20, 12'499'999);
    s.take("Damaged", 5, 12'500'000);
    // Written over the valid project that take() saved: JSON that ends too early, so the take is
    // found but its project can't be read.
    test_support::write_text(s.takes / "Damaged" / "project.json", "{");
    // The byte 0xff is allowed in a file name but is not valid UTF-8, and JSON text must be. The
    // listing is expected to show U+FFFD in its place.
    s.take("Bad \xff", 5);
    // Really written, unlike the recording, so it must add at least 3.3 MB to this take's size.
    test_support::write_text(s.takes / "2025-01-02 10.11.12" / "sound.wav", std::string(3'300'000, 's'));
    const std::string before = test_support::read_text(s.takes / "2025-01-02 10.11.12" / "project.json");

    // The order matters, as the requests share one library. The listing and the description come
    // before the edits; then a zoom at -3 s is refused and one at 5 s accepted. The accepted one
    // comes back as zoom 1, alone in the list, which shows that the refused one left nothing
    // behind.
    auto answers = s.calls({
        {"list_takes", nullptr},
        {"get_take", {{"take", "  2025-01-02 10.11.12 "}}},
        {"get_take", {{"take", "Damaged"}}},
        {"set_zooms", {{"take", "2025-01-02 10.11.12"}, {"add", {{{"start", -3}}}}}},
        {"set_zooms", {{"take", "2025-01-02 10.11.12"}, {"add", {{{"start", 5}}}}}},
        {"get_take", {{"take", 42}}},
    });
    ASSERT_EQ(answers.size(), 6u);

    json listed = value_of(answers[0]);
    EXPECT_EQ(listed["library"], s.takes.string());
    ASSERT_EQ(listed["takes"].size(), 3u);
    // Names run in reverse byte order: "D" (0x44), then "B" (0x42), then "2" (0x32).
    EXPECT_EQ(listed["takes"][0]["take"], "Damaged");
    EXPECT_EQ(listed["takes"][0].size(), 3u) << "a damaged project lists only take, size_mb and exported";
    EXPECT_EQ(listed["takes"][1]["take"], "Bad \uFFFD");
    EXPECT_EQ(listed["takes"][2]["take"], "2025-01-02 10.11.12");
    // What each take holds on disk, to a tenth of a megabyte: a sparse recording by what it was
    // given, and the files beside it too.
    const char* folders[] = {"Damaged", "Bad \xff", "2025-01-02 10.11.12"};
    for (size_t i = 0; i < std::size(folders); ++i) {
        const double held = static_cast<double>(du_bytes(s.takes / folders[i]));
        // Half of the last digit shown: 3.34 MB is listed as 3.3, which is 0.04 away. A megabyte
        // is 1,000,000 bytes here.
        EXPECT_NEAR(listed["takes"][i]["size_mb"].get<double>(), held / 1e6, 0.05) << listed["takes"][i]["take"];
    }
    EXPECT_GE(listed["takes"][2]["size_mb"].get<double>(), 3.3) << "the sound beside the recording counts";

    EXPECT_EQ(value_of(answers[1])["recording_secs"], 20.0);
    json damaged = value_of(answers[2]);
    EXPECT_EQ(damaged.size(), 2u);
    EXPECT_EQ(damaged["take"], "Damaged");
    // Just the start is compared, since the rest gives the reason the project couldn't be read.
    // This still counts as an answer and not as an error, so value_of() is the right reader.
    EXPECT_TRUE(damaged["error"].get<std::string>().starts_with("can't read the take's project: ")) << damaged;

    EXPECT_EQ(error_of(answers[3]),
              "Nothing was saved. Zooms not added: -3 s: starts inside another zoom, or too little room before the next");
    // With just a start given, the zoom gets a length of 2.5 s, a scale of 1.8 and the middle of
    // the picture.
    EXPECT_EQ(value_of(answers[4])["zooms"],
              json::parse(R"([{"end":7.5,"scale":1.8,"start":5.0,"x":0.5,"y":0.5,"zoom":1}])"));
    EXPECT_EQ(error_of(answers[5]),
              "take should be a text in quotes, not 42. Nothing was done: call the tool again with take written that way.");
    EXPECT_NE(test_support::read_text(s.takes / "2025-01-02 10.11.12" / "project.json"), before);
    EXPECT_FALSE(fs::exists(s.home / "config")) << "the tools make no data folder";
}

TEST(McpTools, TranscriptToolsReachNoGatewayWithoutATake) {
    Session s;
    // The exact texts show that the take is looked up first: a call that went on to the gateway
    // would end in a connection error instead. A name of blanks counts as none given.
    auto answers = s.calls({{"transcribe", {{"take", "Nope"}}}, {"set_chapters", {{"take", " "}}}});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(error_of(answers[0]), "no take Nope (list_takes gives them)");
    EXPECT_EQ(error_of(answers[1]), "take is required");
}

TEST(McpTools, TranscriptToolsWithZuroAndFennoway) {
    Session s;
    transcribe_testing::FakeGateway zuro;
    // Has to be set before calls(), which passes it to the program through the environment.
    s.gateway = zuro.server.base();
    test_support::FakePrograms fakes;
    fakes.add_recorder("fennoway", s.home / "fennoway-args");
    fs::path dir = s.take("Talk", 4);
    // The placeholder from take() holds no media. Transcribing needs real sound, so a recording
    // with two sound tracks takes its place; the tracks are what let the answer tell "You" from
    // "Guest".
    fs::remove(dir / "screen.mov");
    transcribe_testing::make_two_tracks(dir / "screen.mov");
    zuro.answer({.body = transcribe_testing::words_answer({{"Hello.", 0.2, 1.0}, {"Goodbye.", 2.6, 3.4}}, "en")});
    // Named after the take and placed beside its folder, as an exported video is. The last call
    // gives a blank file name and must find this one.
    test_support::write_text(s.takes / "Talk 1080p.mp4", "v");
    test_support::write_text(s.takes / "Talk 1080p.srt", "1\n");

    // Transcribing comes first because the later calls work on the transcript it saves. The fourth
    // call reads that transcript after chapters were set, so it also shows that setting them left
    // the text as it was.
    auto answers = s.calls({
        {"transcribe", {{"take", "Talk"}}},
        {"get_transcript", {{"take", "Talk"}, {"format", "SRT"}}},
        {"set_chapters", {{"take", "Talk"}, {"chapters", json::parse(R"([{"start":95,"title":"C"},{"start":10,"title":"A"},{"start":40,"title":"B"}])")}}},
        {"get_transcript", {{"take", "Talk"}}},
        {"send_to_fennoway", {{"take", "Talk"}, {"file", " "}}},
    });
    ASSERT_EQ(answers.size(), 5u);
    json transcribed = value_of(answers[0]);
    EXPECT_EQ(transcribed["words"], 4) << transcribed;
    EXPECT_EQ(transcribed["speakers"], true);
    EXPECT_EQ(transcribed["lines"], 2);
    // The format must be written in small letters; it is not converted.
    EXPECT_EQ(error_of(answers[1]), "format is text, srt, vtt or chapters, not SRT");
    // Given as 95, 10 and 40, the chapters come back sorted, and the first is moved from 10 to 0
    // so that the video starts inside a chapter.
    EXPECT_EQ(value_of(answers[2])["chapters"],
              json::parse(R"([{"start":0.0,"title":"A"},{"start":40.0,"title":"B"},{"start":95.0,"title":"C"}])"));
    EXPECT_EQ(value_of(answers[3])["transcript"], "You: Hello.\n\nGuest: Goodbye.");
    EXPECT_EQ(value_of(answers[4]), (json{{"note", "Fennoway's Repurpose window is open with the video and its transcript"},
                                          {"sent", (s.takes / "Talk 1080p.mp4").string()}}));
    // The handoff is a file under the configuration folder, which the Session keeps inside its
    // temporary home.
    EXPECT_TRUE(fs::exists(s.home / "config" / "orvandel" / "handoff" / "fennoway-repurpose.json"));
}
