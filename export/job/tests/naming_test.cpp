/*
 * Checks how an export's name is proposed, how a typed name is cleaned and made into a path, and
 * how the videos of a take are found again. The first tests work on strings alone; the listing
 * test fills a temporary folder with near misses around one take. Both ends share one rule: a
 * proposed name starts with the take's name and a space, and the listing recognises a take's
 * exports by that same start.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/temp_folder.h"
#include "export/job/naming.h"

namespace quillora_export {
namespace {
namespace fs = std::filesystem;
using quillora_core::project::Aspect;

// std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2. The
// weekday and day of the year stay 0 and must not be relied on.
std::tm at(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

TEST(Naming, ProposedNames) {
    // Speeds lose their trailing zeros (1.0 gives "1x", 1.25 gives "1.25x"), and Aspect::Source
    // adds no word at all. With `blanks` true the name says "blanks cut", otherwise "with blanks".
    struct Case { Settings settings; Aspect aspect; double speed; bool blanks; const char* want; } cases[] = {
        {{.width = 1920, .fps = 30, .format = Format::Mp4}, Aspect::Source, 1.0, false,
         "2026-03-05 10.15.00 1080p 30fps 1x with blanks (exported 2026-03-05 11.02.07)"},
        {{.width = 640, .fps = 10, .format = Format::Gif}, Aspect::Portrait9x16, 1.25, true,
         "2026-03-05 10.15.00 640px 10fps 9x16 1.25x blanks cut (exported 2026-03-05 11.02.07)"},
        {{.width = 3840, .fps = 60, .format = Format::Mp4, .muted = true}, Aspect::Square, 0.75, true,
         "2026-03-05 10.15.00 4K 60fps 1x1 0.75x blanks cut muted (exported 2026-03-05 11.02.07)"},
        {{.width = 2560, .fps = 24, .format = Format::Mp4}, Aspect::Landscape16x9, 2.0, false,
         "2026-03-05 10.15.00 1440p 24fps 16x9 2x with blanks (exported 2026-03-05 11.02.07)"},
        {{.width = 2000, .fps = 30, .format = Format::Mp4}, Aspect::Source, 0.1, false,  // no label for 2000
         "2026-03-05 10.15.00 2000px 30fps 0.1x with blanks (exported 2026-03-05 11.02.07)"},
        {{.width = 1920, .fps = 15, .format = Format::Gif}, Aspect::Source, 1.0, false,  // GIF widths have no label
         "2026-03-05 10.15.00 1920px 15fps 1x with blanks (exported 2026-03-05 11.02.07)"},
    };
    for (auto& c : cases)
        EXPECT_EQ(export_name("2026-03-05 10.15.00", c.settings, c.aspect, c.blanks, at(2026, 3, 5, 11, 2, 7), c.speed),
                  c.want);
}

TEST(Naming, CleaningTypedNames) {
    // One extension of the chosen format is taken off, matched by exact case, and export_path puts
    // it back: "clip.mp4.mp4" cleans to "clip.mp4" and ends as "clip.mp4.mp4" again. The end is
    // trimmed after that step, or "name .mp4" would keep its space. Forbidden characters become
    // one dash apiece, so eight in a row give eight dashes.
    struct Case { const char* typed; Format format; std::optional<std::string> cleaned; const char* file; } cases[] = {
        {"   ", Format::Mp4, std::nullopt, ""},
        {"...", Format::Mp4, std::nullopt, ""},
        {"clip.", Format::Mp4, "clip", "clip.mp4"},
        {"a/b:c", Format::Mp4, "a-b-c", "a-b-c.mp4"},
        {"clip.mp4", Format::Mp4, "clip", "clip.mp4"},
        {"clip.MP4", Format::Mp4, "clip.MP4", "clip.MP4.mp4"},
        {"clip.mp4.mp4", Format::Mp4, "clip.mp4", "clip.mp4.mp4"},
        {"clip.mp4", Format::Gif, "clip.mp4", "clip.mp4.gif"},
        {" .mp4", Format::Mp4, std::nullopt, ""},
        {"name .mp4", Format::Mp4, "name", "name.mp4"},
        {"a\tb", Format::Mp4, "a-b", "a-b.mp4"},
        {"\\*?\"<>|\x7f", Format::Mp4, "--------", "--------.mp4"},
        {"a\xC2\x85" "b", Format::Mp4, "a-b", "a-b.mp4"},                // U+0085 is a control character
        {".hidden", Format::Mp4, ".hidden", ".hidden.mp4"},              // a leading dot survives
        {"Démo 🎬 . . ", Format::Mp4, "Démo 🎬", "Démo 🎬.mp4"},
        {"\xC2\xA0 clip \xE2\x80\xAF", Format::Mp4, "clip", "clip.mp4"},  // Unicode white space trimmed
    };
    for (auto& c : cases) {
        auto cleaned = clean_export_name(c.typed, c.format);
        EXPECT_EQ(cleaned, c.cleaned) << c.typed;
        // A name with nothing left has no path, so `file` is not read in the nullopt rows.
        if (cleaned) {
            EXPECT_EQ(export_path("/lib/Take", *cleaned, c.format), fs::path("/lib") / c.file);
        }
    }
}

TEST(Naming, ExportPathLiesBesideTheTakeFolder) {
    EXPECT_EQ(export_path("/lib/Demo", "Demo clip", Format::Gif), "/lib/Demo clip.gif");
    // The trailing slash gives the path an empty last part; taking its plain parent would put the
    // video inside the take folder.
    EXPECT_EQ(export_path("/lib/Demo/", "x", Format::Mp4), "/lib/x.mp4");
    EXPECT_EQ(export_path("Demo", "x", Format::Mp4), "x.mp4");
}

TEST(Naming, ExportsOfATake) {
    test_support::TempFolder lib;
    fs::create_directory(lib / "Demo");
    // After the take's name must come a space or the extension's dot, which rules out
    // "Demo-final.mp4" and "Demox.mp4". The extension is matched by exact case, so "Demo.MP4"
    // stays out too.
    for (const char* f : {"Demo.mp4", "Demo 1080p 30fps 1x with blanks (exported 2026-03-05 11.02.07).mp4",
                          "Demo clip.gif", "Demo-final.mp4", "Demo.MP4", "Demo.mov", "Demo.srt", "Demox.mp4",
                          "Other.mp4", ".mp4"})
        std::ofstream(lib / f) << "v";
    // A folder with a fitting name is no export.
    fs::create_directory(lib / "Demo x.mp4");
    fs::create_symlink(lib / "Demo.mp4", lib / "Demo link.mp4");  // a link to a file counts
    fs::create_symlink(lib / "gone", lib / "Demo dangling.mp4");   // a broken one does not

    // The order counts in this comparison: a space sorts before a dot, so "Demo link.mp4" comes
    // ahead of "Demo.mp4".
    std::vector<fs::path> want{
        lib / "Demo 1080p 30fps 1x with blanks (exported 2026-03-05 11.02.07).mp4",
        lib / "Demo clip.gif",
        lib / "Demo link.mp4",
        lib / "Demo.mp4",
    };
    EXPECT_EQ(exports_of(lib / "Demo"), want);
    EXPECT_EQ(exports_of(lib.path / "Demo" / ""), want);
    // Listed once for every take of the folder, the same lists.
    auto videos = videos_in(lib.path);
    EXPECT_EQ(exports_of(videos, lib / "Demo"), want);
    EXPECT_EQ(exports_of(videos, lib / "Other"), (std::vector<fs::path>{lib / "Other.mp4"}));
    // This file is also in the list of "Demo" above: when one take's name continues another's, a
    // video can belong to both.
    EXPECT_EQ(exports_of(videos, lib / "Demo clip"), (std::vector<fs::path>{lib / "Demo clip.gif"}));
    EXPECT_TRUE(exports_of(videos, lib / "Dem").empty());
}

TEST(Naming, NoExportsWithoutAReadableParent) {
    test_support::TempFolder lib;
    EXPECT_TRUE(exports_of("/").empty());
    EXPECT_TRUE(exports_of("Demo").empty());  // a bare name has no parent to list
    EXPECT_TRUE(exports_of(lib / "missing" / "Demo").empty());
}

}  // namespace
}  // namespace quillora_export
