// Take files that are no files of ours: a pipe without a writer, a link to an endless device and
// a file far too large, planted as "loudness.json" and as the background picture. The built tool
// server answers each tool at once, stays small, and ends when its input closes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "core/blanks.h"
#include "core/project.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

enum class Plant { Pipe, EndlessLink, Huge };
enum class Place { Loudness, PictureInTake, PictureElsewhere };

void plant(Plant kind, const fs::path& at) {
    switch (kind) {
        case Plant::Pipe: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;  // no writer ever comes
        case Plant::EndlessLink: fs::create_symlink("/dev/zero", at); break;
        case Plant::Huge:
            test_support::write_text(at, "");
            ASSERT_EQ(::truncate(at.c_str(), 100'000'000'000), 0);  // takes no disk
            break;
    }
}

// Half a second of picture and sound, made once.
const fs::path& recording() {
    static test_support::TempFolder folder;
    static const fs::path movie = [] {
        const fs::path out = folder / "screen.mov";
        auto made = base::process::run({.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                                 "testsrc=size=160x90:rate=30:duration=0.5", "-f", "lavfi", "-i",
                                                 "sine=f=440:sample_rate=48000:duration=0.5", "-c:v", "mpeg4", "-c:a",
                                                 "aac", "-shortest", out.string()}});
        EXPECT_TRUE(made && made->ok()) << (made ? made->error : made.error().text);
        return out;
    }();
    return movie;
}

struct Answered {
    nlohmann::json answer;  // the tool call's result
    double seconds = 0;     // from the start of the process to its end
    long peak_kib = 0;      // the process's largest resident size
    bool ended = false;     // it ended by itself when its input closed
};

long peak_of(pid_t pid) {
    const std::string status = base::files::read("/proc/" + std::to_string(pid) + "/status", 1 << 16).value_or("");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

// One call, then the end of the input.
Answered call(const fs::path& library, const fs::path& config, const std::string& tool, const nlohmann::json& arguments) {
    base::process::Command command{.argv = {QUILLORA_EXECUTABLE, "mcp"}, .input = base::process::In::Text};
    command.input_text =
        nlohmann::json{{"id", 1}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}}.dump() +
        "\n";
    command.env = {{"QUILLORA_LIBRARY", library.string()}, {"ORVANDEL_LIBRARY", (config / "shared").string()},
                   {"XDG_CONFIG_HOME", config.string()}};
    // A hang must fail the test, not hold it.
    command.timeout = 60s;
    Answered out;
    const auto start = std::chrono::steady_clock::now();
    auto child = base::process::spawn(command);
    EXPECT_TRUE(child) << (child ? "" : child.error().text);
    if (!child) return out;
    while (!base::process::ended(*child) && std::chrono::steady_clock::now() - start < 60s) {
        out.peak_kib = std::max(out.peak_kib, peak_of(child->pid));
        std::this_thread::sleep_for(5ms);
    }
    auto finished = base::process::wait(*child);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!finished) return out;
    out.ended = finished->code == 0 && !finished->timed_out;
    if (!finished->output.empty()) out.answer = nlohmann::json::parse(finished->output, nullptr, false)["result"];
    return out;
}

struct Case {
    const char* name;
    Plant plant;
    Place place;
    const char* tool;
    const char* cause;  // in the tool's error; none when the tool does without the file
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PlantedTakeFiles : public ::testing::TestWithParam<Case> {};

nlohmann::json arguments_of(const std::string& tool) {
    nlohmann::json arguments{{"take", "Planted"}};
    if (tool == "set_blanks") arguments["on"] = true;
    if (tool == "export") arguments.update({{"format", "mp4"}, {"name", "Planted"}});
    return arguments;
}

// The seconds the same call takes on the same take with nothing planted, once per tool: the
// server's own work on this machine, which a planted file must not lengthen.
double plain_seconds(const std::string& tool) {
    static std::map<std::string, double> measured;
    if (auto it = measured.find(tool); it != measured.end()) return it->second;
    test_support::TempFolder library, config;
    const fs::path take = library / "Planted";
    fs::create_directories(take);
    fs::copy_file(recording(), take / "screen.mov");
    auto project = quillora_core::project::Project::create(160, 90, {}, 0.5);
    project.denoise = 0.5f;
    EXPECT_TRUE(project.save(take / "project.json"));
    const Answered got = call(library.path, config.path, tool, arguments_of(tool));
    EXPECT_TRUE(got.ended && got.answer.is_object()) << tool << " on a plain take";
    return measured[tool] = got.seconds;
}

// What a machine busy with other work may add: on two cores beside eight other tests a planted
// call took 5.9 s in all.
constexpr double busy_room = 10;

}  // namespace

TEST_P(PlantedTakeFiles, AnswerAtOnceWithinBoundedMemory) {
    const Case& c = GetParam();
    test_support::TempFolder library, config, elsewhere;
    const fs::path take = library / "Planted";
    fs::create_directories(take);
    fs::copy_file(recording(), take / "screen.mov");
    auto project = quillora_core::project::Project::create(160, 90, {}, 0.5);
    project.denoise = 0.5f;  // the export reads the kept levels for it
    fs::path planted = take / "loudness.json";
    if (c.place == Place::PictureInTake) planted = take / "back.png";
    if (c.place == Place::PictureElsewhere) planted = elsewhere / "back.png";
    if (c.place != Place::Loudness)
        project.style.background =
            quillora_core::project::Image{c.place == Place::PictureInTake ? std::string("back.png") : planted.string()};
    ASSERT_TRUE(project.save(take / "project.json"));
    ASSERT_NO_FATAL_FAILURE(plant(c.plant, planted));

    const Answered got = call(library.path, config.path, c.tool, arguments_of(c.tool));

    EXPECT_TRUE(got.ended) << "the server ends when its input closes";
    // A read that waits on a pipe or never ends would hold the answer for good (the run's limit
    // stops it); a planted file is refused without a wait, so the call takes what it takes on a
    // plain take (about 0.2 s when quiet), give or take a busy machine's room.
    EXPECT_LT(got.seconds, plain_seconds(c.tool) + busy_room);
    // Reading a gigabyte of zeros, or a hundred, would show here.
    EXPECT_LT(got.peak_kib, 300 * 1024);
    ASSERT_TRUE(got.answer.is_object()) << "no answer";
    const std::string text = got.answer["content"][0].value("text", "");
    if (c.cause) {
        EXPECT_TRUE(got.answer["isError"].get<bool>()) << text;
        EXPECT_NE(text.find("Reading the background picture"), std::string::npos) << text;
        EXPECT_NE(text.find(planted.string() + ": " + c.cause), std::string::npos) << text;
    } else {
        EXPECT_FALSE(got.answer["isError"].get<bool>()) << text;
    }
    if (c.place == Place::Loudness && std::string(c.tool) == "set_blanks") {
        // The unreadable levels counted as none: measured again, and kept in a file of its own.
        EXPECT_TRUE(quillora_core::blanks::load_loudness(planted)) << "the planted file was replaced";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Planted, PlantedTakeFiles,
    ::testing::Values(
        Case{"pipe_loudness_set_blanks", Plant::Pipe, Place::Loudness, "set_blanks", nullptr},
        Case{"pipe_loudness_get_take", Plant::Pipe, Place::Loudness, "get_take", nullptr},
        Case{"pipe_loudness_export", Plant::Pipe, Place::Loudness, "export", nullptr},
        Case{"endless_loudness_set_blanks", Plant::EndlessLink, Place::Loudness, "set_blanks", nullptr},
        Case{"endless_loudness_get_take", Plant::EndlessLink, Place::Loudness, "get_take", nullptr},
        Case{"endless_loudness_export", Plant::EndlessLink, Place::Loudness, "export", nullptr},
        Case{"huge_loudness_set_blanks", Plant::Huge, Place::Loudness, "set_blanks", nullptr},
        Case{"huge_loudness_get_take", Plant::Huge, Place::Loudness, "get_take", nullptr},
        Case{"huge_loudness_export", Plant::Huge, Place::Loudness, "export", nullptr},
        Case{"pipe_picture_set_blanks", Plant::Pipe, Place::PictureInTake, "set_blanks", nullptr},
        Case{"pipe_picture_get_take", Plant::Pipe, Place::PictureInTake, "get_take", nullptr},
        Case{"pipe_picture_export", Plant::Pipe, Place::PictureInTake, "export", "it is a pipe, not a file"},
        Case{"endless_picture_export", Plant::EndlessLink, Place::PictureInTake, "export", "it is not a regular file"},
        Case{"huge_picture_export", Plant::Huge, Place::PictureInTake, "export", "the file is larger than 256 MiB"},
        Case{"pipe_picture_elsewhere_export", Plant::Pipe, Place::PictureElsewhere, "export",
             "it is a pipe, not a file"},
        Case{"endless_picture_elsewhere_export", Plant::EndlessLink, Place::PictureElsewhere, "export",
             "it is not a regular file"},
        Case{"huge_picture_elsewhere_export", Plant::Huge, Place::PictureElsewhere, "export",
             "the file is larger than 256 MiB"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// After a planted pipe has been met, the same server still answers every call, and ends when its
// input closes.
TEST(PlantedTakeFiles, TheServerKeepsAnsweringAfterAPipe) {
    test_support::TempFolder library, config;
    const fs::path take = library / "Planted";
    fs::create_directories(take);
    fs::copy_file(recording(), take / "screen.mov");
    ASSERT_TRUE(quillora_core::project::Project::create(160, 90, {}, 0.5).save(take / "project.json"));
    ASSERT_NO_FATAL_FAILURE(plant(Plant::Pipe, take / "loudness.json"));
    ASSERT_NO_FATAL_FAILURE(plant(Plant::Pipe, take / "events.json"));
    ASSERT_NO_FATAL_FAILURE(plant(Plant::Pipe, take / "transcript.json"));

    base::process::Command command{.argv = {QUILLORA_EXECUTABLE, "mcp"}, .input = base::process::In::Text};
    for (int id = 1; id <= 3; ++id)
        for (const char* tool : {"get_take", "list_takes"}) {
            const bool takes_one = std::string_view(tool) == "get_take";
            const nlohmann::json arguments = takes_one ? nlohmann::json{{"take", "Planted"}} : nlohmann::json::object();
            command.input_text +=
                nlohmann::json{{"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}}
                    .dump() +
                "\n";
        }
    command.env = {{"QUILLORA_LIBRARY", library.path.string()}, {"XDG_CONFIG_HOME", config.path.string()}};
    // A read that waited for a writer would never end: the limit stops it and fails the test.
    command.timeout = 60s;
    auto finished = base::process::run(command);
    ASSERT_TRUE(finished) << finished.error().text;
    EXPECT_FALSE(finished->timed_out);
    EXPECT_EQ(finished->code, 0) << base::process::describe(*finished);
    EXPECT_EQ(std::count(finished->output.begin(), finished->output.end(), '\n'), 6) << finished->output;
    EXPECT_EQ(finished->output.find("\"isError\":true"), std::string::npos) << finished->output;
}
