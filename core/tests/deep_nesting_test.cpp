// Take files come from disk, where anything may have written them: a file of a million opening
// brackets is refused by each reader, even on a worker's small stack.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/testing/small_stack.h"
#include "core/blanks.h"
#include "core/events.h"
#include "core/project.h"
#include "core/transcript.h"

TEST(DeepNesting, EveryTakeFileReaderRefusesAMillionLevels) {
    // Under a member no reader knows, which a streaming reader skips rather than refuses.
    const std::string deep = "{\"x\":" + test_support::deep_brackets();
    struct Case { const char* file; std::function<std::string(const std::string&)> read; } cases[] = {
        {"project.json", [](const std::string& t) { auto r = quillora_core::project::parse(t); return r ? "" : r.error().text; }},
        {"events.json", [](const std::string& t) { auto r = quillora_core::events::parse(t); return r ? "" : r.error().text; }},
        {"transcript.json", [](const std::string& t) { auto r = quillora_core::transcript::parse(t); return r ? "" : r.error().text; }},
        {"loudness.json", [](const std::string& t) { auto r = quillora_core::blanks::parse_loudness(t); return r ? "" : r.error().text; }},
    };
    for (auto& c : cases) {
        std::string error;
        test_support::on_small_stack([&] { error = c.read(deep); });
        EXPECT_NE(error.find("nesting deeper than 128 levels"), std::string::npos) << c.file << ": " << error;
    }
}
