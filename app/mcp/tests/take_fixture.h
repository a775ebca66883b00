#pragma once
// Take folders for the tool tests: a sparse "screen.mov" of any size and a project document
// written by the core writer, in a takes library of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/mcp/call.h"
#include "base/testing/temp_folder.h"
#include "core/project.h"

namespace mcp_fixture {

using desktop_kit::mcp::Json;
using quillora_core::project::Project;

inline Project project_of(double duration) {
    Project p = Project::create(1920, 1080, {}, duration);
    return p;
}

inline std::filesystem::path make_take(const std::filesystem::path& dir, const Project& project,
                                       uintmax_t recording_bytes = 1000) {
    std::filesystem::create_directories(dir);
    test_support::write_text(dir / "screen.mov", "");
    std::filesystem::resize_file(dir / "screen.mov", recording_bytes);
    EXPECT_TRUE(project.save(dir / "project.json"));
    return dir;
}

// A takes library of its own for the length of a test.
struct Library {
    test_support::TempFolder folder;
    test_support::ScopedEnv env{"QUILLORA_LIBRARY", folder.path.string()};

    std::filesystem::path operator/(const std::filesystem::path& name) const { return folder / name; }
    std::filesystem::path take(const std::string& name, const Project& project, uintmax_t bytes = 1000) const {
        return make_take(folder / name, project, bytes);
    }
};

// Runs the tool; the test fails when it was refused.
inline Json ok(std::string_view tool, const Json& arguments) {
    auto answer = quillora::mcp::run(tool, arguments);
    EXPECT_TRUE(answer) << tool << " " << arguments.dump() << ": " << (answer ? "" : answer.error().text);
    return answer ? *answer : Json();
}

// Runs the tool and answers its refusal text; the test fails when it succeeded.
inline std::string refused(std::string_view tool, const Json& arguments) {
    auto answer = quillora::mcp::run(tool, arguments);
    EXPECT_FALSE(answer) << tool << " " << arguments.dump() << " answered " << (answer ? answer->dump() : "");
    return answer ? "" : answer.error().text;
}

}  // namespace mcp_fixture
