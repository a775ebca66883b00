// The application stylesheet: its sections in order, both colour tables, and the rules the
// window's layout rests on.
#include <gtest/gtest.h>

#include <string>

#include "app/window/views/app.h"

namespace {
// Checks the text that stylesheet() returns by plain substring search, with no CSS parsing, so
// spacing and punctuation in the expected strings count. The helper finds a fragment's first
// occurrence, and its offset serves either to compare positions or to cut out a block. A missing
// fragment is recorded as a failure but doesn't stop the test there: the caller still gets npos.
size_t at(const std::string& css, const std::string& part) {
    auto i = css.find(part);
    EXPECT_NE(i, std::string::npos) << part;
    return i;
}
}  // namespace

TEST(Stylesheet, SectionsInOrder) {
    std::string css = quillora::views::stylesheet();
    std::vector<std::string> order = {":root {", "body {\n  --kit-bar", ".kit-record-dot", "body.light {",
                                      "box-sizing: border-box", ".app {", ".record-settings", "@keyframes pulse",
                                      ".takes {", ".timeline {", ".item-trash", ".modal-backdrop", ".timeline .cut",
                                      ".music-lane", ".mcp-snippet-wrap", "height: 30px"};
    size_t last = 0;
    for (const auto& part : order) {
        size_t i = at(css, part);
        // The + 1 lets the first part sit at offset 0 while last is still 0. For a missing part,
        // npos + 1 wraps to 0 and this fails too, as does the next part, measured against npos.
        EXPECT_GT(i + 1, last) << part << " is out of order";
        last = i;
    }
}

TEST(Stylesheet, BothColourTables) {
    std::string css = quillora::views::stylesheet();
    // Runs from ":root {" to the first "body {", which "body.light {" can't match because of its
    // dot.
    std::string dark = css.substr(at(css, ":root {"), at(css, "body {") - at(css, ":root {"));
    std::string light = css.substr(at(css, "body.light {"));
    // Cuts at the first closing brace, so the light block can't hold nested braces.
    light = light.substr(0, light.find('}'));
    struct Row { const char *name, *dark, *light; } rows[] = {
        {"--bg", "#18181b", "#fafafa"},       {"--panel", "#27272a", "#f4f4f5"}, {"--line", "#3f3f46", "#d4d4d8"},
        {"--text", "#f4f4f5", "#18181b"},     {"--muted", "#a1a1aa", "#52525b"}, {"--accent", "#ef4444", "#dc2626"},
        {"--zoom", "#6366f1", "#4f46e5"},     {"--error", "#fca5a5", "#b91c1c"}, {"--selected", "#c7d2fe", "#4338ca"},
        {"--music", "#10b981", "#059669"},    {"--music-selected", "#a7f3d0", "#047857"},
    };
    for (const auto& r : rows) {
        EXPECT_NE(dark.find(std::string(r.name) + ": " + r.dark + ";"), std::string::npos) << r.name;
        EXPECT_NE(light.find(std::string(r.name) + ": " + r.light + ";"), std::string::npos) << r.name;
    }
    EXPECT_NE(dark.find("color-scheme: dark"), std::string::npos);
    EXPECT_NE(light.find("color-scheme: light"), std::string::npos);
    EXPECT_NE(dark.find("--mono: 'SF Mono', 'Menlo', 'Monaco', 'Cascadia Code', 'Fira Code', 'Consolas', monospace;"),
              std::string::npos);
    // These refer to the table's variables through var(), which resolves on the element declaring
    // them: set on body, they follow body.light, while on :root they would keep the dark values.
    for (const char* v : {"--kit-bar: var(--panel)", "--kit-line: var(--line)",
                          "--kit-hover: color-mix(in srgb, var(--text) 8%, transparent)", "--kit-text: var(--text)",
                          "--kit-muted: var(--muted)", "--kit-accent: var(--accent)"})
        EXPECT_NE(css.find(v), std::string::npos) << v;
    // The text stops at the variable's name, so a fallback value may follow it.
    EXPECT_NE(css.find("height: calc(100vh - var(--kit-header-h"), std::string::npos);
    EXPECT_NE(css.find("z-index: 100"), std::string::npos);
}
