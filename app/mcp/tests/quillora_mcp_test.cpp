// The built executable, driven as an assistant drives it: lines on its standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <set>
#include <sstream>

#include "app/shell/takes.h"
#include "base/files.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "core/project.h"

namespace fs = std::filesystem;

namespace {

// The answer to a line that can't be read as one JSON value. The id is null because none could be
// read from such a line. The output is compared as text, so the keys stand in alphabetical order
// here and in the other expected lines.
const std::string not_json = "{\"error\":{\"code\":-32700,\"message\":\"not JSON\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";

// Runs the executable to its end with the whole input handed over at once. A failed start is
// recorded as a test failure, yet an empty Finished comes back, so the caller's own checks still
// run and may fail as well.
base::process::Finished run_quillora(std::vector<std::string> args, std::string input,
                                     std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    base::process::Command command;
    command.argv = {QUILLORA_EXECUTABLE};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.input = base::process::In::Text;
    command.input_text = std::move(input);
    command.env = std::move(env);
    // Without a limit, a server that misses the end of its input would hold the whole test run.
    command.timeout = std::chrono::seconds(30);
    auto finished = base::process::run(command);
    EXPECT_TRUE(finished) << (finished ? "" : finished.error().text);
    return finished ? *finished : base::process::Finished{};
}

// What an assistant is told, word for word: the application's text, one blank, the library's.
const std::string instructions =
    "Quillora turns screen recordings into polished videos: the camera zooms in where the person clicked, the "
    "cursor is redrawn smooth, and the recording sits on a styled background. Each recording is a take: a take "
    "argument is its name as list_takes gives it (its folder's name) or its folder's absolute path. Times are "
    "seconds of the recording. A demo: start_recording, drive the app being shown, stop_recording, set_zooms "
    "with suggest, export. Before calling these tools, read the quillora skill if one is available: it has the "
    "confirmation rules, defaults and report layouts that these instructions leave out. "
    "The media library is shared by Quillora, Dunmire and Fennoway: every take, recording and post, with its "
    "status (planned, recording, polishing, ready, queued, posted, published), files, tags and the drafts it "
    "went into. list_media searches it, get_media reads one item, calendar gives what is planned, scheduled or "
    "done day by day. plan_media puts an idea on the calendar before anything is made, with its outline or "
    "script as notes; fulfil_plan hands it to the take, recording or post made for it. set_media_status, "
    "set_media_tags and set_media_notes change an item; a post's status is Fennoway's own. add_media adds "
    "video, audio or picture files where they are.";

}  // namespace

TEST(QuilloraMcp, AnswersLineByLineInOrder) {
    // Ten lines give seven answers. The notification (no id), the blank line and the array of
    // requests get none, while an id that is present but null is answered with null. Two objects
    // on one line count as one unreadable line, not as two requests, and a text id comes back as a
    // text.
    std::string input =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
        "hello\n"
        "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"resources/list\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
        "\n"
        "[{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ping\"}]\n"
        "{\"id\":null,\"method\":\"ping\"}\n"
        "{\"id\":\"s-1\",\"method\":\"ping\"}\n"
        "{\"id\":1,\"method\":\"ping\"} {\"id\":2,\"method\":\"ping\"}\n"
        "{\"id\":\"no\",\"method\":\"tools/call\",\"params\":{\"name\":\"no_such_tool\"}}\n";
    auto f = run_quillora({"mcp"}, input);
    EXPECT_EQ(f.code, 0);
    // An unknown method is a protocol error with a code, while an unknown tool is an ordinary
    // result with isError true. The exact comparison also proves the order, and that the three
    // unanswered lines left no trace.
    EXPECT_EQ(f.output,
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n" + not_json +
              "{\"error\":{\"code\":-32601,\"message\":\"no method resources/list\"},\"id\":7,\"jsonrpc\":\"2.0\"}\n"
              "{\"id\":null,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
              "{\"id\":\"s-1\",\"jsonrpc\":\"2.0\",\"result\":{}}\n" + not_json +
              "{\"id\":\"no\",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"no tool no_such_tool\",\"type\":\"text\"}],\"isError\":true}}\n");

    // Many requests waiting at once must be answered completely and in order, so that an answer
    // lost, doubled or moved in a long run shows.
    std::string many, expected;
    for (int i = 0; i < 300; ++i) {
        many += "{\"id\":" + std::to_string(i) + ",\"method\":\"ping\"}\n";
        expected += "{\"id\":" + std::to_string(i) + ",\"jsonrpc\":\"2.0\",\"result\":{}}\n";
    }
    EXPECT_EQ(run_quillora({"mcp"}, many).output, expected);
}

TEST(QuilloraMcp, InitializeNegotiatesAndJoinsTheInstructions) {
    // A version the server knows is given back as asked. An unknown one, such as 2026-01-01, or a
    // missing one gets 2025-06-18, and the call still succeeds.
    struct Case { std::string params, version; } cases[] = {
        {"{\"protocolVersion\":\"2024-11-05\"}", "2024-11-05"},
        {"{\"protocolVersion\":\"2026-01-01\"}", "2025-06-18"},
        {"{}", "2025-06-18"},
    };
    for (auto& c : cases) {
        auto f = run_quillora({"mcp"}, "{\"id\":1,\"method\":\"initialize\",\"params\":" + c.params + "}\n");
        auto answer = nlohmann::json::parse(f.output);
        EXPECT_EQ(answer["result"]["protocolVersion"], c.version) << c.params;
        // The version is written out here, so this line has to change together with the version
        // the server reports.
        EXPECT_EQ(answer["result"]["serverInfo"], (nlohmann::json{{"name", "quillora"}, {"version", "0.1.64"}}));
        std::string text = answer["result"]["instructions"];
        EXPECT_TRUE(text.starts_with("Quillora turns screen recordings into polished videos: "));
        // This spans the seam between the two texts: the last words of the first, one blank, and
        // the first words of the second. A missing or doubled blank fails here, with the full text
        // printed.
        EXPECT_NE(text.find("these instructions leave out. The media library is shared by Quillora, Dunmire and Fennoway: "),
                  std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("adds video, audio or picture files where they are.")) << text;
        // The strictest check comes last. Any change of wording in the server's instructions needs
        // the same change in the constant above.
        EXPECT_EQ(text, instructions);
    }
}

TEST(QuilloraMcp, SurvivesDeepNestingAndAClosedOutput) {
    // A parser that calls itself for each bracket could run out of stack on 200,000 of them. The
    // line has to be refused like other unreadable text, and the ping after it shows that the
    // server is still reading.
    auto f = run_quillora({"mcp"}, std::string(200'000, '[') + "\n{\"id\":2,\"method\":\"ping\"}\n");
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.output, not_json + "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");

    // The reader of its output is gone before the answers are written; the server must still
    // read its input to the end and exit normally.
    base::process::Command command;
    // "true" ends at once, so the pipe after the server has no reader left. The 0.3 s sleep holds
    // the requests back until then. $0 is the executable, and $? is the status of the server, the
    // last command of the inner pipeline. It goes to standard error because standard output leads
    // into the broken pipe.
    command.argv = {"/bin/sh", "-c",
                    "{ { sleep 0.3; printf '%s\\n' '{\"id\":1,\"method\":\"ping\"}' '{\"id\":2,\"method\":\"ping\"}'; } "
                    "| \"$0\" mcp; echo \"exit=$?\" >&2; } | true",
                    QUILLORA_EXECUTABLE};
    command.timeout = std::chrono::seconds(30);
    auto closed = base::process::run(command);
    ASSERT_TRUE(closed);
    // A server ended by SIGPIPE would give a status other than 0 here. As the whole text is
    // compared, a message from the server itself on standard error would fail too.
    EXPECT_EQ(closed->error, "exit=0\n");
}

// Started as some launchers and services start programs: without standard error it answers as
// usual, and without any standard stream it ends at once, as at the end of its input.
TEST(QuilloraMcp, ServesWithoutStandardStreams) {
    test_support::TempFolder library;
    struct Case {
        const char* closed;
        bool answers;
    } cases[] = {{"2>&-", true}, {"<&- >&- 2>&-", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closed);
        base::process::Command command;
        // The shell closes the named streams and then becomes the server through exec, so the exit
        // code and the time limit apply to the server itself and no shell stands in between.
        command.argv = {"/bin/sh", "-c", std::string("exec \"$0\" mcp ") + c.closed, QUILLORA_EXECUTABLE};
        command.input = base::process::In::Text;
        command.input_text = "{\"id\":1,\"method\":\"ping\"}\n"
                             "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"list_takes\"}}\n";
        // The takes folder is not created by this test, so list_takes also has to answer without
        // an error for a library that has no folder yet.
        command.env = {{"QUILLORA_LIBRARY", (library / "takes").string()}};
        command.timeout = std::chrono::seconds(30);
        auto f = base::process::run(command);
        ASSERT_TRUE(f) << f.error().text;
        EXPECT_FALSE(f->timed_out);
        EXPECT_EQ(f->code, 0);
        if (!c.answers) {
            // Standard input was closed before the server started, so the two requests never reach
            // it. It must end with code 0 and must not wait.
            EXPECT_EQ(f->output, "");
            continue;
        }
        // Only the start of the second answer is compared, as its text depends on what list_takes
        // reports. The isError check below covers the rest.
        EXPECT_TRUE(f->output.starts_with("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n{\"id\":2,")) << f->output;
        EXPECT_NE(f->output.find("\"isError\":false"), std::string::npos) << f->output;
    }
}

// A value of another kind than the tool reads was read as its default and answered as success
// (the microphone recorded, a 3 s countdown, a plan saved without its tags): it is refused, saying
// what it should be, and nothing is asked of the window, started or saved.
TEST(QuilloraMcp, AValueOfAnotherKindStartsAndSavesNothing) {
    test_support::TempFolder home, library;
    // Home, settings and both libraries lie in fresh folders, so a file made by a refused call
    // would show in the checks at the end. The takes folder is placed inside the shared library,
    // which lets one check on that folder cover both.
    const std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"HOME", home.path.string()},       {"XDG_CONFIG_HOME", (home / "config").string()},
        {"DISPLAY", std::nullopt},          {"WAYLAND_DISPLAY", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"ORVANDEL_LIBRARY", library.path.string()},
        {"QUILLORA_LIBRARY", (library / "takes").string()}};
    // Builds the full sentence a refusal must have. For microphone given as a text it reads:
    // microphone should be true or false, not "false". Nothing was done: call the tool again with
    // microphone written that way.
    const auto refusal = [](const std::string& name, const std::string& should_be, const std::string& given,
                            const std::string& outcome) {
        return name + " should be " + should_be + ", not " + given + ". " + outcome + ": call the tool again with " +
               name + " written that way.";
    };
    // The refused value is quoted as it stood in the JSON: a text keeps its quotes, the number 0
    // has none. A value inside an object is named with its parent, as in "display_id in source".
    // plan_media says that nothing was saved, the other tools here that nothing was done.
    struct Case {
        const char* tool;
        const char* arguments;
        std::string refusal;
    } cases[] = {
        {"start_recording", R"({"microphone":"false"})", refusal("microphone", "true or false", R"("false")", "Nothing was done")},
        {"start_recording", R"({"microphone":0})", refusal("microphone", "true or false", "0", "Nothing was done")},
        {"start_recording", R"({"countdown_secs":"0"})",
         refusal("countdown_secs", "a whole number such as 2", R"("0")", "Nothing was done")},
        {"start_recording", R"({"source":{"kind":"display","display_id":"1"}})",
         refusal("display_id in source", "a whole number such as 2", R"("1")", "Nothing was done")},
        {"stop_recording", R"({"recording_id":7})", refusal("recording_id", "a text in quotes", "7", "Nothing was done")},
        {"plan_media", R"({"title":"Launch demo","date":"2026-11-04","tags":"notalist"})",
         refusal("tags", R"(a list of texts such as ["a", "b"])", R"("notalist")", "Nothing was saved")},
        {"list_media", R"({"limit":"5"})", refusal("limit", "a whole number such as 2", R"("5")", "Nothing was done")},
    };
    std::string input;
    // The id is the position in the table. The answers are matched to the cases by position
    // further down, which relies on the server answering in the order of the requests.
    for (size_t k = 0; k < std::size(cases); ++k)
        input += "{\"id\":" + std::to_string(k) + ",\"method\":\"tools/call\",\"params\":{\"name\":\"" +
                 cases[k].tool + "\",\"arguments\":" + cases[k].arguments + "}}\n";
    auto f = run_quillora({"mcp"}, input, env);
    std::vector<nlohmann::json> answers;
    // Cuts the output at its line ends. A last line without a line end is not taken, so an answer
    // cut short shows as a wrong count below.
    for (size_t at = 0, end; (end = f.output.find('\n', at)) != std::string::npos; at = end + 1)
        answers.push_back(nlohmann::json::parse(f.output.substr(at, end - at)));
    // This has to stop the test, since the loop below indexes answers by the size of the table.
    ASSERT_EQ(answers.size(), std::size(cases)) << f.output;
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(std::string(cases[k].tool) + " " + cases[k].arguments);
        // The whole result is compared, so a further content entry or field beside the refusal
        // fails as well.
        EXPECT_EQ(answers[k]["result"],
                  (nlohmann::json{{"content", {{{"text", cases[k].refusal}, {"type", "text"}}}}, {"isError", true}}));
    }
    EXPECT_TRUE(fs::is_empty(home.path)) << "no window was asked or started";
    EXPECT_TRUE(fs::is_empty(library.path)) << "nothing was saved";
}

TEST(QuilloraMcp, OnlyTheExactArgumentServes) {
    test_support::TempFolder home;
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"HOME", home.path.string()}, {"XDG_CONFIG_HOME", (home / "config").string()}};
    // Only the first argument decides: with "mcp" in front, a further argument is ignored and the
    // server still answers.
    auto f = run_quillora({"mcp", "extra"}, "{\"id\":1,\"method\":\"ping\"}\n", env);
    EXPECT_EQ(f.output, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_TRUE(fs::is_empty(home.path)) << "the tool server makes no data folder and takes no lock";

    // Anything else is the windowed application, which without a display says so and ends.
    env.push_back({"DISPLAY", std::nullopt});
    env.push_back({"WAYLAND_DISPLAY", std::nullopt});
    // No argument, other capitals, a trailing blank and leading dashes must all lead to the
    // window, and the ping must stay unanswered. The first entry is written out as a vector
    // because the type of the whole list is deduced from it.
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"MCP"}, {"mcp "}, {"--mcp"}}) {
        auto windowed = run_quillora(args, "{\"id\":1,\"method\":\"ping\"}\n", env);
        EXPECT_EQ(windowed.code, 1);
        EXPECT_EQ(windowed.output, "");
        EXPECT_EQ(windowed.error, "Quillora can't open its window: no display could be reached (is DISPLAY set?).\n");
    }
}

TEST(QuilloraMcp, LibraryToolsWorkOnTheSharedFolder) {
    test_support::TempFolder library;
    // The requests build on each other: the search in the third finds the idea saved by the
    // second, so the server must finish one before it takes the next. The fourth leaves out the
    // date and has to be refused.
    std::string input =
        "{\"id\":1,\"method\":\"tools/list\"}\n"
        "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"plan_media\",\"arguments\":"
        "{\"title\":\"Launch demo\",\"date\":\"2026-11-04T09:00\",\"tags\":[\"launch\"]}}}\n"
        "{\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"list_media\",\"arguments\":{\"query\":\"launch\"}}}\n"
        "{\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":\"plan_media\",\"arguments\":{\"title\":\"x\"}}}\n";
    auto f = run_quillora({"mcp"}, input, {{"ORVANDEL_LIBRARY", library.path.string()}});
    std::vector<nlohmann::json> answers;
    for (size_t at = 0, end; (end = f.output.find('\n', at)) != std::string::npos; at = end + 1)
        answers.push_back(nlohmann::json::parse(f.output.substr(at, end - at)));
    ASSERT_EQ(answers.size(), 4u) << f.output;

    std::vector<std::string> names;
    for (auto& tool : answers[0]["result"]["tools"]) names.push_back(tool["name"]);
    // Guards the erase below, where stepping back nine from the end of a shorter list would be
    // undefined behaviour.
    ASSERT_GE(names.size(), 9u);
    // Keeping only the last nine names lets the application gain tools of its own without a change
    // here, while the library's tools must stay last and in this order.
    names.erase(names.begin(), names.end() - 9);  // the application's own tools come first
    EXPECT_EQ(names, (std::vector<std::string>{"list_media", "get_media", "calendar", "plan_media", "fulfil_plan",
                                               "set_media_status", "set_media_tags", "set_media_notes", "add_media"}));

    EXPECT_EQ(answers[1]["result"]["isError"], false);
    // The tool's answer is JSON written into a text field, so it is parsed a second time after the
    // outer line.
    auto planned = nlohmann::json::parse(answers[1]["result"]["content"][0]["text"].get<std::string>());
    EXPECT_EQ(planned["date"], "2026-11-04T09:00");
    auto listed = nlohmann::json::parse(answers[2]["result"]["content"][0]["text"].get<std::string>());
    EXPECT_EQ(listed["total"], 1);
    EXPECT_EQ(listed["items"][0]["id"], planned["id"]);
    EXPECT_EQ(answers[3]["result"], (nlohmann::json{{"content", {{{"text", "date is required"}, {"type", "text"}}}}, {"isError", true}}));
    std::vector<std::string> entries;
    for (auto& e : fs::directory_iterator(library.path)) entries.push_back(e.path().filename());
    // A folder's entries come in no fixed order. After sorting, the name with the leading dot
    // stands before one that starts with a letter or digit. Two entries also prove that the
    // refused plan without a date left no file.
    std::sort(entries.begin(), entries.end());
    ASSERT_EQ(entries.size(), 2u);  // the idea's file and the lock our writers share
    EXPECT_TRUE(entries[0] == ".write.lock" && entries[1].ends_with(".json")) << entries[0] << " " << entries[1];
}

// Two tool servers change one item at once: one its notes, the other its tags, each reading the
// item back after every change. A confirmed change must stay until its own server changes that
// field again, never undone by the other server writing back what it read before.
TEST(QuilloraMcp, TwoServersEditingOneItemLoseNoConfirmedChange) {
    test_support::TempFolder library;
    const std::vector<std::pair<std::string, std::optional<std::string>>> env{{"ORVANDEL_LIBRARY", library.path.string()}};
    // The shared item is made by a server that has ended before the other two start, so both begin
    // with the same saved item and its id.
    auto planned = run_quillora({"mcp"},
                                "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"plan_media\",\"arguments\":"
                                "{\"title\":\"Shared\",\"date\":\"2026-11-04\"}}}\n",
                                env);
    const std::string id = nlohmann::json::parse(
        nlohmann::json::parse(planned.output)["result"]["content"][0]["text"].get<std::string>())["id"];

    constexpr int changes = 2000;
    // The value of change i, different for each i so that an older one is recognised: for i = 5
    // the notes are "n5" and the tags are the list ["t5"]. The checks below use the same function
    // for what they expect.
    auto value = [](bool notes, int i) {
        const std::string v = (notes ? "n" : "t") + std::to_string(i);
        return notes ? nlohmann::json(v) : nlohmann::json::array({v});
    };
    // Writes one server's requests in pairs: change i has the even id 2i and the read after it the
    // odd id 2i + 1. Change 5 is therefore id 10 and its read id 11, and halving either as a whole
    // number gives 5 again.
    auto script = [&](bool notes) {
        std::string lines;
        for (int i = 0; i < changes; ++i) {
            nlohmann::json set = {{"id", 2 * i}, {"method", "tools/call"}};
            set["params"] = {{"name", notes ? "set_media_notes" : "set_media_tags"},
                             {"arguments", {{"id", id}, {notes ? "notes" : "tags", value(notes, i)}}}};
            nlohmann::json get = {{"id", 2 * i + 1}, {"method", "tools/call"}};
            get["params"] = {{"name", "get_media"}, {"arguments", {{"id", id}}}};
            lines += set.dump() + "\n" + get.dump() + "\n";
        }
        return lines;
    };
    // Both servers are started before either is waited for. Waiting inside this loop would run
    // them one after the other, and their changes would never meet.
    std::vector<base::process::Child> servers;
    for (bool notes : {true, false}) {
        auto child = base::process::spawn({.argv = {QUILLORA_EXECUTABLE, "mcp"}, .input = base::process::In::Text,
                                           .input_text = script(notes), .env = env, .timeout = std::chrono::seconds(240)});
        ASSERT_TRUE(child) << child.error().text;
        servers.push_back(std::move(*child));
    }
    for (bool notes : {true, false}) {
        // The servers were started with the notes first, so index 0 is the notes server and index
        // 1 the tags server.
        auto f = base::process::wait(servers[notes ? 0 : 1]);
        ASSERT_TRUE(f && f->ok());
        int confirmed = 0, lost = 0;
        std::string first_loss;
        for (size_t at = 0, end; (end = f->output.find('\n', at)) != std::string::npos; at = end + 1) {
            auto answer = nlohmann::json::parse(f->output.substr(at, end - at));
            ASSERT_EQ(answer["result"]["isError"], false) << answer;
            const int n = answer["id"];
            // An even id answers a change and only counts as confirmed. An odd id answers a read,
            // which must show the value this server set just before: id 11 has to show "n5".
            // Seeing "n4" there would mean the other server wrote back an item it had read
            // earlier.
            if (n % 2 == 0) {
                ++confirmed;
                continue;
            }
            auto item = nlohmann::json::parse(answer["result"]["content"][0]["text"].get<std::string>());
            const auto& seen = item[notes ? "notes" : "tags"];
            // The counter rises only on a mismatch, and only the first one is kept for the
            // message, as later ones may follow from the same cause.
            if (seen != value(notes, n / 2) && lost++ == 0) first_loss = seen.dump() + " after " + value(notes, n / 2).dump();
        }
        EXPECT_EQ(confirmed, changes);
        EXPECT_EQ(lost, 0) << (notes ? "notes" : "tags") << " lost, first " << first_loss;
    }
}

namespace {

// Whether any process's command line mentions the text. A process that ends while it is read
// mentions nothing.
bool any_process_mentions(const std::string& text) {
    std::error_code ec;
    // The form of increment with an error code doesn't throw when the listing fails. The loop then
    // ends and the answer is false.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename();
        // Processes are the entries of /proc whose names are digits only. Others, such as "self"
        // or "meminfo", are passed over.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (base::files::read(it->path() / "cmdline").value_or("").find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// A client that gives up closes our input and sends SIGTERM soon after: the export under way is
// cancelled, its ffmpeg ends with it and nothing is left under the video's name.
TEST(QuilloraMcp, TermEndsARunningExportAndItsFfmpeg) {
    test_support::TempFolder takes, shared, config;
    const fs::path take = takes / "Long";
    fs::create_directories(take);
    // A minute of picture, exported further down at 3840 wide and 60 frames a second, is meant to
    // keep the export busy well past the moment of the signal.
    auto made = base::process::run({.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                             "testsrc=size=320x180:rate=30:duration=60", "-c:v", "libx264", "-preset",
                                             "ultrafast", "-pix_fmt", "yuv420p", (take / "screen.mov").string()}});
    ASSERT_TRUE(made && made->ok());
    ASSERT_TRUE(quillora_core::project::Project::create(320, 180, {}, 60).save(take / "project.json"));

    // The input is a pipe that is still open when the signal is sent, so it is SIGTERM that
    // interrupts the export and not the end of the input.
    base::process::Command command{.argv = {QUILLORA_EXECUTABLE, "mcp"}, .input = base::process::In::Pipe};
    command.env = {{"QUILLORA_LIBRARY", takes.path.string()}, {"ORVANDEL_LIBRARY", shared.path.string()},
                   {"XDG_CONFIG_HOME", config.path.string()}};
    command.timeout = std::chrono::seconds(120);
    auto server = base::process::spawn(command);
    ASSERT_TRUE(server);
    ASSERT_TRUE(base::process::write(*server, "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"export\",\"arguments\":"
                                              "{\"take\":\"Long\",\"format\":\"mp4\",\"size\":3840,\"fps\":60,\"name\":\"Long\"}}}\n"));
    // The server's own command line holds only its path and "mcp". The library's path reaches it
    // through the environment and the take by name, so a process that mentions the recording is
    // one started for the export.
    const std::string recording = (take / "screen.mov").string();
    ASSERT_TRUE(test_support::eventually([&] { return any_process_mentions(recording); }, std::chrono::seconds(60)))
        << "the export's ffmpeg never started";
    // Lets the export get beyond its first moment, so that the signal meets work under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(server->pid, SIGTERM), 0);
    auto finished = base::process::wait(*server);
    ASSERT_TRUE(finished);
    // It gives the export 4.5 s to clean up; the rest is room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(10));
    // A cancelled export must not look like a normal end to whoever started the server.
    EXPECT_FALSE(finished->ok());
    EXPECT_FALSE(fs::exists(takes / "Long.mp4"));
    // This looks for the whole library folder, which is wider than the recording, so a process
    // that names only an output file in there is found too. The wait allows for one that is just
    // ending.
    EXPECT_TRUE(test_support::eventually([&] { return !any_process_mentions(takes.path.string()); }, std::chrono::seconds(5)))
        << "an ffmpeg of the export is still running";
    // Only the take's folder may remain. An unfinished video under a temporary name would be
    // caught here, though the check on Long.mp4 passes.
    for (const auto& entry : fs::directory_iterator(takes.path))
        EXPECT_TRUE(entry.path() == take) << "left behind: " << entry.path();
}

// Four servers adding masks to one take at once, each with its requests sent in one go, while
// another writer changes the style under the same lock: every answered mask is in the file.
TEST(QuilloraMcp, ConcurrentEditsOfOneTakeAreNeverLost) {
    test_support::TempFolder takes, shared, config;
    const fs::path take = takes / "Shared";
    fs::create_directories(take);
    // A few words are enough as a recording here, since the test only edits the project and never
    // plays or exports the take.
    test_support::write_text(take / "screen.mov", "the recording");
    ASSERT_TRUE(quillora_core::project::Project::create(320, 180, {}, 100).save(take / "project.json"));

    // The masks have to fit the take's 100 s: the last one, from server 3 and edit 39, runs from
    // 79.5 to 79.75.
    constexpr int servers = 4, edits = 40;
    std::vector<base::process::Child> running;
    for (int s = 0; s < servers; ++s) {
        std::string input;
        for (int i = 0; i < edits; ++i) {
            // The start names the server and the edit: server 2, edit 3 gives 41.5. Forty steps of
            // 0.5 fill exactly the 20 s between two servers, so no start occurs twice. Multiples
            // of 0.5 are exact as doubles, which lets the sets below compare them directly.
            nlohmann::json mask{{"start", s * 20 + i * 0.5}, {"end", s * 20 + i * 0.5 + 0.25},
                                {"x", 0.1}, {"y", 0.1}, {"w", 0.2}, {"h", 0.2}};
            nlohmann::json call{{"id", i}, {"method", "tools/call"},
                                {"params", {{"name", "set_masks"}, {"arguments", {{"take", "Shared"}, {"add", {mask}}}}}}};
            input += call.dump() + "\n";
        }
        base::process::Command command{.argv = {QUILLORA_EXECUTABLE, "mcp"}, .input = base::process::In::Text};
        command.input_text = input;
        command.output = base::process::Out::Collect;
        command.env = {{"QUILLORA_LIBRARY", takes.path.string()}, {"ORVANDEL_LIBRARY", shared.path.string()},
                       {"XDG_CONFIG_HOME", config.path.string()}};
        command.timeout = std::chrono::seconds(120);
        auto spawned = base::process::spawn(command);
        ASSERT_TRUE(spawned) << spawned.error().text;
        running.push_back(std::move(*spawned));
    }
    // The other writer, as the window saves: the whole step under the take's lock.
    for (int i = 0; i < 20; ++i) {
        // The lock must be taken before the project is loaded. A project read earlier could lack
        // masks added meanwhile, and saving it would remove them. It is held for one round only,
        // which gives the servers their turn between rounds.
        auto held = quillora::takes::lock_project(take);
        ASSERT_TRUE(held) << held.error().text;
        auto p = quillora_core::project::Project::load(take / "project.json");
        ASSERT_TRUE(p);
        p->style.padding = 0.01f * static_cast<float>(i);
        ASSERT_TRUE(p->save(take / "project.json"));
    }

    std::set<double> answered;
    for (int s = 0; s < servers; ++s) {
        auto finished = base::process::wait(running[s]);
        ASSERT_TRUE(finished);
        std::istringstream lines(finished->output);
        for (std::string line; std::getline(lines, line);) {
            // The start is worked out again from the reply's id and the server's number, with the
            // same formula as in the request. Replies with an error are left out, so the count
            // below fails if any edit was refused.
            auto reply = nlohmann::json::parse(line);
            if (reply.contains("result") && !reply["result"].value("isError", false))
                answered.insert(s * 20 + reply["id"].get<int>() * 0.5);
        }
    }
    // All 4 × 40 = 160 edits must have been confirmed. Otherwise the comparison with the file
    // would pass by checking fewer masks.
    EXPECT_EQ(answered.size(), size_t(servers * edits));
    auto saved = quillora_core::project::Project::load(take / "project.json");
    ASSERT_TRUE(saved);
    std::set<double> kept;
    for (const auto& m : saved->masks) kept.insert(m.start);
    for (double start : answered) EXPECT_TRUE(kept.contains(start)) << "the mask at " << start << " s was lost";
    // The last of the 20 rounds sets 0.01 × 19 = 0.19. A server that saved a project read before
    // that round would bring an older padding back, so this guards the other writer's changes as
    // the loop above guards the masks.
    EXPECT_FLOAT_EQ(saved->style.padding, 0.19f);
}
