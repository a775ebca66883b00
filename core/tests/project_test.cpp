/*
 * Checks the project document in both directions: parse turns JSON text into a Project, to_json
 * turns it back, and save and load do the same through a file. Several tests go round twice, so a
 * change on either side shows up as unequal values or unequal bytes. Text that parse refuses must
 * give an error that names what is wrong and where, and a refused save must leave the old file as
 * it was. The disk tests work in a directory of their own from mkdtemp and remove it as their last
 * step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "base/testing/decimal_comma.h"
#include "core/project.h"

using namespace quillora_core::project;

// The input has no style and writes 10 without a fraction; the output gains the whole default
// style and writes 10.0, while width and height stay whole numbers. Parsing that output and
// writing it again must change nothing. A new default or another member order therefore means
// changing this text too.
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

namespace {

// Fills the optional members, so that one lost in writing or reading makes the result differ. The
// track names bring quotes that need escaping and a letter outside ASCII. Tests compare against a
// fresh call, so each call must give the same values.
Project full_document() {
    Project p;
    p.duration = 61.25;
    p.width = 2880;
    p.height = 1800;
    p.zooms = {{1.0, 3.5, 1.8f, 0.3f, 0.5f}, {10.0, 12.0, 2.0f, 0.9f, 0.1f}};
    p.masks = {{0.5, 4.0, 0.1f, 0.2f, 0.3f, 0.4f, quillora_core::mask::Cover::Solid},
               {5.0, 9.0, 0.0f, 0.0f, 1.0f, 0.25f, quillora_core::mask::Cover::Blur}};
    p.style.background = Image{"background-1700000000000.png"};
    p.style.aspect = Aspect::Portrait9x16;
    p.style.shadow = false;
    p.style.cursor_smoothing = 0.125;
    p.blanks = quillora_core::blanks::BlankParams{-45.5f, 1.0, 0.25};
    p.cuts = {{2.0, 3.25, false}, {20.0, 22.5, true}};
    p.splits = {5.5, 30.0};
    p.removed = {{0.0, 0.5}, {59.5, 61.25}};
    p.speed = 1.5;
    p.music = {{"music-1.mp3", "Song \"one\"", 0.0, 30.0, 12.5, 0.4f, 1.0},
               {"music-2.m4a", "Zweites Lied é", 30.0, 61.25, 0.0, 0.06f, 2.0}};
    p.duck = 0.3f;
    p.denoise = 0.5f;
    return p;
}

// Takes the style members without their braces and closes both the style and the document itself.
std::string with_style(const std::string& style_members) {
    return R"({"duration":10,"width":1920,"height":1080,"zooms":[],"style":{)" + style_members + "}}";
}

// Leaves out click_effect and hide_idle_cursor, which a style may lack. The background has to stay
// first: a later test cuts this string at "padding" to put another background in front.
const std::string style_ok =
    R"("background":{"Color":"#18181b"},"padding":0.06,"radius":0.015,"shadow":true,"aspect":"Source","cursor_scale":1.5,"cursor_smoothing":0.08)";

}  // namespace

TEST(ProjectFile, FullDocumentRoundTripsByteForByte) {
    // One pass for each form of background: Color and Image hold a single string, Gradient an
    // array of two.
    for (Background bg : {Background{Color{"#18181b"}}, Background{Gradient{"#000", "#fff"}}, Background{Image{"/abs/pic.jpg"}}}) {
        Project p = full_document();
        p.style.background = bg;
        const std::string text = to_json(p);
        auto back = parse(text);
        ASSERT_TRUE(back) << back.error().text;
        EXPECT_EQ(*back, p);
        // Equal values alone would not show a member that is written differently the second time.
        EXPECT_EQ(to_json(*back), text);
    }
    const std::string text = to_json(full_document());
    EXPECT_NE(text.find("\"speed\": 1.5"), std::string::npos);
    EXPECT_NE(text.find("\"keep\": true"), std::string::npos);
    // keep is written only where it is set, so the cut from 2.0 to 3.25 has no such member.
    EXPECT_EQ(text.find("\"keep\": false"), std::string::npos);
    // As a double, 0.06f is about 0.0599999987. The writer has to give the short form that still
    // reads back as the same float.
    EXPECT_NE(text.find("\"volume\": 0.06,"), std::string::npos);
    EXPECT_NE(text.find("\"removed\": [\n    [\n      0.0,\n      0.5\n    ],"), std::string::npos);
}

// Each row pairs a text with a fragment that its error must contain, often the quoted name of the
// member at fault.
TEST(ProjectFile, RefusesMalformedDocumentsNamingWhatIsWrong) {
    // Left open and without a width, so that a row adds its own width and the closing brace. Width
    // must be plain digits: 1e3 is refused although it equals 1000, and -0 although it equals 0.
    // 4294967296 is 2^32, one more than 32 unsigned bits can hold.
    const std::string head = R"({"duration":10,"height":1080,"zooms":[])";
    // null is refused for speed, zooms, masks and style, unlike for blanks, duck and denoise in
    // the next test. The NUL is appended as a char because a string built from a literal would end
    // there; the valid document before it has 53 characters, which puts it at column 54. The last
    // row opens 129 arrays inside the outer object.
    struct Case { std::string text; std::string names; } cases[] = {
        {R"({"duration":10,"duration":11,"width":1920,"height":1080,"zooms":[]})", "\"duration\""},
        {head + R"(,"width":1920.5})", "\"width\""},
        {head + R"(,"width":1e3})", "\"width\""},
        {head + R"(,"width":-1})", "\"width\""},
        {head + R"(,"width":-0})", "\"width\""},
        {head + R"(,"width":4294967296})", "\"width\""},
        {R"({"duration":10,"width":1920,"height":1080,"zooms":[],"speed":null})", "\"speed\""},
        {R"({"duration":10,"width":1920,"height":1080,"zooms":null})", "\"zooms\""},
        {R"({"duration":10,"width":1920,"height":1080,"zooms":[],"masks":null})", "\"masks\""},
        {R"({"duration":10,"width":1920,"height":1080,"zooms":[],"style":null})", "\"style\""},
        {R"({"duration":10,"width":1920,"height":1080})", "\"zooms\""},
        {R"({"width":1920,"height":1080,"zooms":[]})", "\"duration\""},
        {with_style(R"("background":"Color","padding":0.06,"radius":0.015,"shadow":true,"aspect":"Source","cursor_scale":1.5,"cursor_smoothing":0.08)"), "\"background\""},
        {with_style(R"("background":{"Gradient":["#000"]},"padding":0.06,"radius":0.015,"shadow":true,"aspect":"Source","cursor_scale":1.5,"cursor_smoothing":0.08)"), "Gradient"},
        {with_style(R"("background":{"Gradient":["#000","#111","#222"]},"padding":0.06,"radius":0.015,"shadow":true,"aspect":"Source","cursor_scale":1.5,"cursor_smoothing":0.08)"), "Gradient"},
        {with_style(R"("background":{"Color":"#000","Image":"x.png"},"padding":0.06,"radius":0.015,"shadow":true,"aspect":"Source","cursor_scale":1.5,"cursor_smoothing":0.08)"), "\"background\""},
        {with_style(R"("background":{"Color":"#000"},"padding":0.06,"radius":0.015,"shadow":true,"aspect":"landscape16x9","cursor_scale":1.5,"cursor_smoothing":0.08)"), "\"aspect\""},
        {with_style(R"("background":{"Color":"#000"},"radius":0.015,"shadow":true,"aspect":"Source","cursor_scale":1.5,"cursor_smoothing":0.08)"), "\"padding\""},
        {R"({"duration":10,"width":1920,"height":1080,"zooms":[]} x)", "line 1"},
        {std::string(R"({"duration":10,"width":1920,"height":1080,"zooms":[]})") + '\0' + "{", "NUL byte is not JSON at line 1 column 54"},
        {R"({"duration":10,"width":1920,"height":1080,"zooms":[],"masks":[{"start":1,"end":2,"x":0,"y":0,"w":1,"h":1,"cover":"Pixelate"}]})", "\"cover\""},
        {R"({"duration":10,"width":1920,"height":1080,"zooms":[],"removed":[[1,2,3]]})", "\"removed\""},
        {R"({"duration":10,"width":1920,"height":1080,"zooms":[{"start":1,"end":2,"scale":2,"x":0.5}]})", "\"y\""},
        {R"({"duration":10,"width":1920,"height":1080,"zooms":[],"extra":)" + std::string(129, '[') + std::string(129, ']') + "}", "nesting"},
    };
    for (auto& c : cases) {
        auto p = parse(c.text);
        // Ends the test on a text that was accepted, since there would be no error to read below.
        ASSERT_FALSE(p) << c.text;
        EXPECT_NE(p.error().text.find(c.names), std::string::npos) << c.text << "\n  → " << p.error().text;
        // The position is required even for a missing member, which has no text of its own to
        // point at.
        EXPECT_NE(p.error().text.find("line "), std::string::npos) << p.error().text;
    }
}

TEST(ProjectFile, AcceptsOptionalFormsWithTheirDefaults) {
    // For these three members null means the same as leaving them out.
    auto minimal = parse(R"({"duration":10,"width":1920,"height":1080,"zooms":[],"blanks":null,"duck":null,"denoise":null})");
    ASSERT_TRUE(minimal) << minimal.error().text;
    EXPECT_FALSE(minimal->blanks);
    EXPECT_FALSE(minimal->duck);
    EXPECT_TRUE(minimal->masks.empty() && minimal->cuts.empty() && minimal->music.empty());
    EXPECT_EQ(minimal->speed, 1.0);
    // Without any style both effects are on, but a style that is present and lacks them has them
    // off, as checked next. One shared default can't serve both cases.
    EXPECT_EQ(minimal->style, Style::defaults());
    EXPECT_TRUE(minimal->style.click_effect && minimal->style.hide_idle_cursor);

    // A style written before click rings and idle hiding existed has both off.
    auto old_style = parse(with_style(style_ok));
    ASSERT_TRUE(old_style) << old_style.error().text;
    EXPECT_FALSE(old_style->style.click_effect);
    EXPECT_FALSE(old_style->style.hide_idle_cursor);
    EXPECT_EQ(old_style->style.background, Background(Color{"#18181b"}));

    // Unknown keys at every level are skipped, and gone after a save.
    auto unknown = parse(R"({"duration":10,"future":{"a":[1,null]},"width":1920,"height":1080,)"
                         R"("zooms":[{"start":1,"end":2,"scale":2,"x":0.5,"y":0.5,"ease":"cubic"}],)"
                         R"("style":{)" + style_ok + R"(,"glow":true}})");
    ASSERT_TRUE(unknown) << unknown.error().text;
    const std::string saved = to_json(*unknown);
    for (const char* gone : {"future", "ease", "glow"}) EXPECT_EQ(saved.find(gone), std::string::npos) << gone;

    // Joins an Image background to the part of style_ok that starts at "padding". The mask has no
    // cover, the track no from and the cut no keep, so the checks below see their defaults.
    auto defaults = parse(R"({"duration":10,"width":1920,"height":1080,"zooms":[],)"
                          R"("masks":[{"start":1,"end":2,"x":0,"y":0,"w":1,"h":1}],)"
                          R"("music":[{"file":"m.mp3","name":"M","start":0,"end":5,"volume":1,"fade":0.5}],)"
                          R"("cuts":[{"start":1,"end":2}],"style":{"background":{"Image":"pic.png"},)" +
                          std::string(style_ok).substr(std::string(style_ok).find("\"padding\"")) + "}}");
    ASSERT_TRUE(defaults) << defaults.error().text;
    EXPECT_EQ(defaults->masks[0].cover, quillora_core::mask::Cover::Solid);
    EXPECT_EQ(defaults->music[0].from, 0.0);
    EXPECT_FALSE(defaults->cuts[0].keep);
    EXPECT_EQ(defaults->style.background, Background(Image{"pic.png"}));
}

// A missing speed has to be read as 1, because 1 is never written here. The second check also
// fixes its place: only a line break and the closing brace follow it.
TEST(ProjectFile, SpeedIsWrittenOnlyWhenNotOne) {
    Project p = *parse(R"({"duration":10,"width":1920,"height":1080,"zooms":[]})");
    EXPECT_EQ(to_json(p).find("speed"), std::string::npos);
    p.speed = 1.5;
    EXPECT_NE(to_json(p).find("\n  \"speed\": 1.5\n}"), std::string::npos);
}

TEST(ProjectFile, SaveAndLoadThroughTheDisk) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/quillora-project-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const auto file = dir / "project.json";
    Project p = full_document();
    ASSERT_TRUE(p.save(file));
    auto back = Project::load(file);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, p);

    // A number that is not finite could not be read back: the save is refused, the file stays.
    Project bad = p;
    bad.speed = std::nan("");
    auto refused = bad.save(file);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text.find("\"speed\""), std::string::npos) << refused.error().text;
    bad = p;
    // A bad number inside a list element must stop the save just like one at the top level.
    bad.zooms[1].x = INFINITY;
    EXPECT_FALSE(bad.save(file));
    EXPECT_EQ(*Project::load(file), p);
    // One entry means that project.json is alone, so the refused saves left no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    // The old file is replaced, never rewritten in place: a reader holding it (here a second
    // name of it) still sees the whole old document.
    const auto before = dir / "before.json";
    std::filesystem::create_hard_link(file, before);
    Project changed = p;
    // The new document must differ from p, or the two loads below could not tell old from new.
    changed.zooms.clear();
    ASSERT_TRUE(changed.save(file));
    EXPECT_EQ(*Project::load(before), p);
    EXPECT_EQ(*Project::load(file), changed);
    std::filesystem::remove(before);

    auto missing = Project::load(dir / "nothing.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text.find("No such file or directory"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(ProjectFile, FileOverTheCapIsRefusedWithoutReadingIt) {
    char tmpl[] = "/tmp/quillora-project-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const auto file = dir / "project.json";
    { std::ofstream{file}; }
    // truncate doesn't create a file, hence the empty one made first.
    ASSERT_EQ(::truncate(file.c_str(), max_document_bytes + 1), 0);  // sparse: no disk, no memory
    auto loaded = Project::load(file);
    ASSERT_FALSE(loaded);
    // Had the content been parsed, its zero bytes would have given a JSON error. The exact text
    // shows that the size decided.
    EXPECT_EQ(loaded.error().text, "Can't read " + file.string() + ": the file is larger than 64 MiB");
    std::filesystem::remove_all(dir);
}

// What load refuses is never written: the take would be lost to every reader.
TEST(ProjectFile, DocumentOverTheCapIsNotSaved) {
    char tmpl[] = "/tmp/quillora-project-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const auto file = dir / "project.json";
    const Project old = full_document();
    ASSERT_TRUE(old.save(file));
    // A long colour text brings the document to an exact size.
    Project big = old;
    // With an empty colour, base_size counts everything around the text. Each 'a' then adds
    // exactly one byte, as it needs no escaping, so the filler of max_document_bytes - base_size
    // lands on the cap.
    big.style.background = Color{""};
    const size_t base_size = to_json(big).size();
    big.style.background = Color{std::string(max_document_bytes - base_size, 'a')};
    ASSERT_EQ(to_json(big).size(), max_document_bytes);
    ASSERT_TRUE(big.save(file));  // exactly the cap still reads back
    auto loaded = Project::load(file);
    ASSERT_TRUE(loaded) << loaded.error().text;
    EXPECT_TRUE(*loaded == big);

    // Puts the small document back, so that the check after the refused save can tell an untouched
    // file from one holding big.
    ASSERT_TRUE(old.save(file));
    // One more letter makes the document a single byte too long.
    std::get<Color>(big.style.background).color += 'a';
    auto saved = big.save(file);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, "the document would be larger than 64 MiB, more than can be opened again");
    EXPECT_EQ(*Project::load(file), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left
    std::filesystem::remove_all(dir);
}

// A GUI toolkit switches LC_NUMERIC to the person's locale; the file's bytes must not follow.
TEST(ProjectFile, DecimalCommaLocaleGivesTheSameBytes) {
    // Made before the locale changes, so it can serve as the reference for the bytes.
    const std::string text = to_json(full_document());
    char tmpl[] = "/tmp/quillora-project-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    {
        std::ofstream(dir / "project.json", std::ios::binary) << text;
    }
    // Declared outside the block, because the checks run after comma is gone. It starts as a
    // failure, so it can't pass for a loaded document.
    base::Result<Project> loaded = base::fail("not read");
    bool saved = false;
    {
        // A conversion that followed this locale would write 61.25 as 61,25 and would stop reading
        // 61.25 at the point.
        test_support::DecimalComma comma;
        ASSERT_FALSE(comma.failed) << *comma.failed;
        loaded = Project::load(dir / "project.json");
        // Tests loaded first, since a failed result holds no Project to save.
        saved = loaded && loaded->save(dir / "project.json").has_value();
    }
    ASSERT_TRUE(loaded) << loaded.error().text;
    ASSERT_TRUE(saved);
    EXPECT_EQ(*loaded, full_document());
    std::ifstream in(dir / "project.json", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    std::filesystem::remove_all(dir);
}
