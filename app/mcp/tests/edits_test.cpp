// The edit tools as tables: each case starts from a take, runs one call and either checks the
// saved document or the refusal, with project.json left byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include <unistd.h>

#include "app/mcp/one_take.h"
#include "app/mcp/tests/take_fixture.h"
#include "core/events.h"

namespace fs = std::filesystem;
using namespace mcp_fixture;
using quillora_core::mask::Cover;
using quillora_core::mask::Mask;
using quillora_core::zoom::Zoom;

namespace {

// One row of a table. With a `refusal` the call must fail with exactly that text and `check` is
// not run; with an empty one the call must succeed, and `check`, if given, looks at the result.
struct EditCase {
    std::string what;
    Project before;
    Json arguments;                                  // `take` is added
    std::string refusal;                             // empty: accepted
    std::function<void(const Project&)> check = {};  // the saved document
};

// Runs each row against a library of its own, so no row sees what another has saved. The ASSERTs
// return from this function only: a row that fails one skips the remaining rows of its table,
// while the calling test goes on after it.
void run_cases(std::string_view tool, const std::vector<EditCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        auto dir = lib.take("T", c.before);
        // Read before the call, as raw text: a refused call that wrote the same values back in
        // another layout would still be noticed.
        const std::string before = test_support::read_text(dir / "project.json");
        Json arguments = c.arguments;
        arguments["take"] = "T";
        auto answer = quillora::mcp::run(tool, arguments);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(answer) << answer->dump();
            EXPECT_EQ(answer.error().text, c.refusal);
            EXPECT_EQ(test_support::read_text(dir / "project.json"), before);
            continue;
        }
        ASSERT_TRUE(answer) << answer.error().text;
        // The document is loaded from disk again instead of being taken from the answer, so
        // `check` sees what was really saved.
        auto saved = Project::load(dir / "project.json");
        ASSERT_TRUE(saved) << saved.error().text;
        if (c.check) c.check(*saved);
        // The answer is the description of what is on disk.
        EXPECT_EQ(*answer, quillora::mcp::one_take::describe({dir}, *saved));
    }
}

// Puts the zooms straight into the project, past the checks of set_zooms, so a row can start from
// exactly the list it names.
Project with_zooms(double duration, std::vector<Zoom> zooms) {
    auto p = project_of(duration);
    p.zooms = std::move(zooms);
    return p;
}

// Each zoom is start, end, scale and focus x and y. The gaps at 4 to 6 s and 8 to 10 s and the end
// at 14 s matter to the rows below: 12 falls inside the third zoom, 3 inside the first, and 30 is
// free in a take of 40 s.
const std::vector<Zoom> three = {{2, 4, 1.5f, 0.1f, 0.1f}, {6, 8, 2, 0.2f, 0.2f}, {10, 14, 2.5f, 0.3f, 0.3f}};

}  // namespace

// A call is saved whole or not at all: the free start at 30 s and the update are lost along with
// the refused start at 12 s. Numbers in `remove` mean the list as it was before the call, and a
// repeated one counts once, so [2,2,1] takes out the first two of three and leaves the third.
TEST(SetZooms, Table) {
    run_cases("set_zooms", {
        {"a start alone lasts 2.5 s at the default scale and focus", with_zooms(20, {}), Json::parse(R"({"add":[{"start":5}]})"), "",
         [](const Project& p) { EXPECT_EQ(p.zooms, (std::vector<Zoom>{{5, 7.5, 1.8f, 0.5f, 0.5f}})); }},
        {"a start before the recording is clamped to nothing and refused", with_zooms(20, {}), Json::parse(R"({"add":[{"start":-3}]})"),
         "Nothing was saved. Zooms not added: -3 s: starts inside another zoom, or too little room before the next"},
        {"one refused addition keeps the valid one out too", with_zooms(40, three),
         Json::parse(R"({"add":[{"start":12},{"start":30,"scale":9,"x":-1}],"update":[{"zoom":1,"scale":3}]})"),
         "Nothing was saved. Zooms not added: 12 s: starts inside another zoom, or too little room before the next"},
        {"refusals name the start in its shortest form", with_zooms(40, three), Json::parse(R"({"add":[{"start":12.5},{"start":3.0}]})"),
         "Nothing was saved. Zooms not added: 12.5 s: starts inside another zoom, or too little room before the next; "
         "3 s: starts inside another zoom, or too little room before the next"},
        {"removals count from the numbers before the call", with_zooms(20, three), Json::parse(R"({"remove":[2,2,1]})"), "",
         [](const Project& p) { EXPECT_EQ(p.zooms, (std::vector<Zoom>{three[2]})); }},
        {"a removal past the end refuses the updates too", with_zooms(20, three),
         Json::parse(R"({"update":[{"zoom":1,"scale":3}],"remove":[4]})"), "no zoom 4: the take has 3"},
        {"zoom 0 is no zoom", with_zooms(20, three), Json::parse(R"({"update":[{"zoom":0}]})"), "no zoom 0: the take has 3"},
        {"an update without its number", with_zooms(20, three), Json::parse(R"({"update":[{"scale":2}]})"),
         "each update needs its zoom number"},
        {"an update whose number is written with a fraction", with_zooms(20, three),
         Json::parse(R"({"update":[{"zoom":1.0,"scale":2}]})"),
         "zoom in element 1 of update should be a whole number such as 2, not 1.0. Nothing was saved: call the tool "
         "again with zoom in element 1 of update written that way."},
        {"an update that is no object", with_zooms(20, three), Json::parse(R"({"update":[3]})"),
         "element 1 of update should be an object such as {...}, not 3. Nothing was saved: call the tool again with "
         "element 1 of update written that way."},
        {"an addition without a start", with_zooms(20, {}), Json::parse(R"({"add":[{"end":5}]})"),
         "each zoom added needs a start"},
        {"scale and focus are clamped", with_zooms(20, three), Json::parse(R"({"update":[{"zoom":1,"scale":9,"x":2,"y":-1}]})"), "",
         [](const Project& p) {
             // The asked 9, 2 and -1 come back as the nearest limits: scale 4, x 1 and y 0.
             EXPECT_EQ(p.zooms[0].scale, 4.0f);
             EXPECT_EQ(p.zooms[0].x, 1.0f);
             EXPECT_EQ(p.zooms[0].y, 0.0f);
             // The update names no start, so the old one has to stay.
             EXPECT_EQ(p.zooms[0].start, 2);
         }},
        {"new times stay between the neighbours", with_zooms(20, three), Json::parse(R"({"update":[{"zoom":2,"start":3,"end":11}]})"), "",
         [](const Project& p) {
             // Asked for 3 to 11 s, the second zoom gets 4 to 10 s: the first ends at 4 and the
             // third starts at 10.
             EXPECT_EQ(p.zooms[1].start, 4);
             EXPECT_EQ(p.zooms[1].end, 10);
         }},
        {"a removed number leaves its place to the additions", with_zooms(20, three),
         Json::parse(R"({"remove":[3],"add":[{"start":11,"end":30}]})"), "",
         [](const Project& p) {
             // Checked first because the next lines index the third zoom.
             ASSERT_EQ(p.zooms.size(), 3u);
             // 11 s lies inside the old third zoom, 10 to 14 s, so this start is only free if the
             // removal is done before the addition. The end asked for, 30 s, is cut to the 20 s of
             // the recording.
             EXPECT_EQ(p.zooms[2].start, 11);
             EXPECT_EQ(p.zooms[2].end, 20);
         }},
    });
}

// The order shows in the result: one suggested zoom takes the place of the three there were, and
// the update of zoom 1 then sets the scale of that new one. Updates applied first would be lost
// with the old list.
TEST(SetZooms, SuggestComesBeforeTheUpdates) {
    Library lib;
    auto dir = lib.take("T", with_zooms(30, three));
    quillora_core::events::EventLog log;
    // A single click at 20 s, at x 0.4 and y 0.6. It must be in events.json before the call, since
    // the suggestion is made from the saved events.
    log.clicks = {{20, 0.4f, 0.6f}};
    ASSERT_TRUE(quillora_core::events::save(log, dir / "events.json"));
    Json d = ok("set_zooms", {{"take", "T"}, {"suggest", true}, {"update", {{{"zoom", 1}, {"scale", 3}}}}});
    ASSERT_EQ(d["zooms"].size(), 1u) << d.dump();
    // The zoom runs from 0.8 s before the click to 1.5 s after it, with the click as its focus.
    // The focus must be given as 0.4 and 0.6: a float merely widened to a double would not compare
    // equal to them.
    EXPECT_EQ(d["zooms"][0], Json::parse(R"({"end":21.5,"scale":3.0,"start":19.2,"x":0.4,"y":0.6,"zoom":1})"));
}

TEST(SetMasks, Table) {
    // Two solid areas, at 1 to 5 s and 6 to 9 s. They are made with the take's own duration
    // because `Mask::create` limits an area's times by it.
    auto with_masks = [](double duration) {
        auto p = project_of(duration);
        p.masks = {Mask::create(0.1f, 0.1f, 0.2f, 0.2f, Cover::Solid, 1, 5, duration),
                   Mask::create(0.5f, 0.5f, 0.2f, 0.2f, Cover::Solid, 6, 9, duration)};
        return p;
    };
    // Everything an added mask needs except `h`, so that `h` is what the refusal has to name.
    const char* full = R"({"start":1,"end":3,"x":0.1,"y":0.1,"w":0.2})";
    // Times are checked as they will stand after the call: the update that gives only an end of
    // 0.5 is refused because mask 1 keeps its start at 1 s. An addition may run past the end of
    // the recording, but one that starts past it, at 50 s of 40, is refused, and so is one of no
    // length.
    run_cases("set_masks", {
        {"an addition without h", with_masks(40), Json::parse(R"({"add":[)" + std::string(full) + "]}"), "each mask added needs its h"},
        {"an addition without start", with_masks(40), Json::parse(R"({"add":[{"end":3,"x":0,"y":0,"w":1,"h":1}]})"),
         "each mask added needs its start"},
        {"an addition past the recording", with_masks(40), Json::parse(R"({"add":[{"start":50,"end":52.5,"x":0,"y":0,"w":1,"h":1}]})"),
         "a mask from 50 s to 52.5 s isn't inside the 40 s recording. Nothing was saved."},
        {"an addition that ends before it starts", with_masks(40), Json::parse(R"({"add":[{"start":5,"end":5,"x":0,"y":0,"w":1,"h":1}]})"),
         "a mask from 5 s to 5 s isn't inside the 40 s recording. Nothing was saved."},
        {"cover letter case matters", with_masks(40), Json::parse(R"({"update":[{"mask":2,"cover":"Blur"}]})"),
         "cover is solid or blur, not Blur"},
        {"an update whose end comes first", with_masks(40), Json::parse(R"({"update":[{"mask":1,"end":0.5}]})"),
         "mask 1: its end must come after its start. Nothing was saved."},
        {"an update past the list", with_masks(40), Json::parse(R"({"update":[{"mask":3}]})"), "no mask 3: the take has 2"},
        {"a removal past the list", with_masks(40), Json::parse(R"({"remove":[1,5]})"), "no mask 5: the take has 2"},
        {"an update without its number", with_masks(40), Json::parse(R"({"update":[{"cover":"blur"}]})"),
         "each update needs its mask number"},
        {"updates, removals and additions in order", with_masks(40),
         Json::parse(R"({"update":[{"mask":2,"cover":"blur","x":0.95,"start":7}],"remove":[1],
                        "add":[{"start":2,"end":60,"x":-1,"y":0.5,"w":0.001,"h":3}]})"), "",
         [](const Project& p) {
             // Two masks less one plus one. The removal of number 1 moves the updated second mask
             // to the front, and the addition comes after it.
             ASSERT_EQ(p.masks.size(), 2u);
             EXPECT_EQ(p.masks[0].cover, Cover::Blur);
             EXPECT_EQ(p.masks[0].start, 7);
             // The area keeps its width of 0.2 and is pushed back into the picture: 0.95 becomes 1
             // - 0.2 = 0.8.
             EXPECT_FLOAT_EQ(p.masks[0].x, 0.8f);
             // The expected mask goes through `Mask::create` too, so this line alone would accept
             // whatever limits that function applies. The two after it pin them down: an end of 60
             // s becomes 40, and a height of 3 becomes 1.
             EXPECT_EQ(p.masks[1], Mask::create(0, 0.5f, 0.001f, 3, Cover::Solid, 2, 60, 40));
             EXPECT_EQ(p.masks[1].end, 40);
             EXPECT_EQ(p.masks[1].h, 1.0f);
         }},
    });
}

TEST(SetClips, Table) {
    // Without splits the take is one clip from 0 to 60 s; the clip numbers below follow from the
    // splits a row adds.
    auto sixty = project_of(60);
    auto split = [](const Project& p) { return p.splits; };
    // Splits are made before clips are counted: after a split at 10 s, clip 1 is 0 to 10 s. In the
    // last row 0.05 and 59.95 lie too near the ends of the take and 30.05 too near the split at 30
    // s, so only 30 is kept, without a refusal.
    run_cases("set_clips", {
        {"the numbers count the call's own splits", sixty, Json::parse(R"({"split_at":[10],"remove":[1]})"), "",
         [&](const Project& p) {
             EXPECT_EQ(split(p), (std::vector<double>{10}));
             EXPECT_EQ(p.removed, (std::vector<std::pair<double, double>>{{0, 10}}));
         }},
        {"keep_from and keep_until leave out both ends", sixty, Json::parse(R"({"keep_from":10,"keep_until":50})"), "",
         [&](const Project& p) {
             // Each bound becomes a split, which makes three clips, and the outer two are marked
             // as removed. Their times stay in the document, so they can be put back later.
             EXPECT_EQ(split(p), (std::vector<double>{10, 50}));
             EXPECT_EQ(p.removed, (std::vector<std::pair<double, double>>{{0, 10}, {50, 60}}));
         }},
        {"every clip out", sixty, Json::parse(R"({"split_at":[30],"remove":[1,2]})"),
         "every clip would be left out: nothing would remain of the video. Nothing was saved."},
        {"a number past the clips", sixty, Json::parse(R"({"split_at":[30],"restore":[3]})"), "no clip 3: the take has 2"},
        {"split points too close are passed over", sixty, Json::parse(R"({"split_at":[0.05,30,30.05,59.95]})"), "",
         [&](const Project& p) { EXPECT_EQ(split(p), (std::vector<double>{30})); }},
    });

    // Restoring puts a clip back; removing one already out changes nothing.
    Library lib;
    lib.take("T", sixty);
    // Leaves clips 0 to 10, 10 to 50 and 50 to 60 s, with the first and the last out.
    ok("set_clips", {{"take", "T"}, {"keep_from", 10}, {"keep_until", 50}});
    // Restores clip 1 and removes clip 3, which is out already, twice over. A removal that toggled
    // would bring it back.
    Json d = ok("set_clips", {{"take", "T"}, {"restore", {1}}, {"remove", {3, 3}}});
    ASSERT_EQ(d["clips"].size(), 3u);
    EXPECT_EQ(d["clips"][0]["left_out"], false);
    EXPECT_EQ(d["clips"][2]["left_out"], true);
    // 10 s of the restored clip and 40 s of the middle one; the last 10 s of the 60 stay out.
    EXPECT_EQ(d["video_secs"], 50.0);
}

TEST(SetStyle, Table) {
    auto base = project_of(20);
    // As with the other tools, one bad value keeps the good ones out: the padding of 0.1 isn't
    // saved beside a speed that is off the list. Numbers out of range are clamped instead, while
    // speeds, aspects and colours must match and are refused.
    run_cases("set_style", {
        {"a speed off the list saves nothing else", base, Json::parse(R"({"speed":1.75,"padding":0.1})"),
         "speed is one of [1.0, 1.25, 1.5, 2.0, 3.0]"},
        {"clamped values", base, Json::parse(R"({"padding":0.5,"radius":-1,"cursor_scale":9,"cursor_smoothing":2})"), "",
         [](const Project& p) {
             // Each value lands on the limit it overshot: padding 0.5 on 0.3, radius -1 on 0,
             // cursor scale 9 on 4 and smoothing 2 on 0.5.
             EXPECT_EQ(p.style.padding, 0.3f);
             EXPECT_EQ(p.style.radius, 0.0f);
             EXPECT_EQ(p.style.cursor_scale, 4.0f);
             EXPECT_EQ(p.style.cursor_smoothing, 0.5);
         }},
        {"a strength turns noise reduction on", base, Json::parse(R"({"reduce_noise":false,"noise_strength":0.7})"), "",
         [](const Project& p) { EXPECT_EQ(p.denoise, 0.7f); }},
        {"speeds written either way", base, Json::parse(R"({"speed":2,"shadow":true,"aspect":"9:16"})"), "",
         [](const Project& p) {
             // The call gives 2 and the list holds 2.0: speeds are compared as numbers, not by how
             // they are written.
             EXPECT_EQ(p.speed, 2.0);
             EXPECT_TRUE(p.style.shadow);
             EXPECT_EQ(p.style.aspect, quillora_core::project::Aspect::Portrait9x16);
         }},
        {"an aspect by another name", base, Json::parse(R"({"aspect":"16:9 "})"), "aspect is screen, 16:9, 9:16 or 1:1, not 16:9 "},
        {"colours are trimmed hex", base, Json::parse(R"({"background_color":" #18181B "})"), "",
         [](const Project& p) { EXPECT_EQ(std::get<quillora_core::project::Color>(p.style.background).color, "#18181B"); }},
        {"three gradient colours", base, Json::parse(R"({"background_gradient":["#000","#111","#222"]})"),
         "background_gradient takes two colours like #18181b"},
        {"one gradient colour and a number", base, Json::parse(R"({"background_gradient":["#000",1]})"),
         "element 2 of background_gradient should be a text in quotes, not 1. Nothing was saved: call the tool again "
         "with element 2 of background_gradient written that way."},
        {"a gradient colour that isn't one", base, Json::parse(R"({"background_gradient":["#000","red"]})"),
         "background_gradient takes two colours like #18181b"},
        {"the gradient, applied last, wins", base,
         Json::parse(R"({"background_color":"#fff","background_gradient":[" #000","#ffffff "]})"), "",
         [](const Project& p) {
             // The call gives a plain colour as well; the gradient replaces it, with the spaces
             // around its two colours trimmed.
             EXPECT_EQ(p.style.background, (quillora_core::project::Background{quillora_core::project::Gradient{"#000", "#ffffff"}}));
         }},
    });

    // CSS that would reach the editor's inline style, and names the export can't read.
    for (std::string colour : {"red", "url(https://example.com/x.png)", "#18181", "#12345g", "18181b", "#18181b;color:red", ""}) {
        // The colour serves as the row's label too, so a failure names it. "#18181b;color:red"
        // starts with a good colour, so the whole text has to be checked, not just its beginning;
        // "#18181" has five digits and "#12345g" a letter that isn't hex.
        run_cases("set_style", {{colour, base, Json{{"background_color", colour}},
                                 "background_color is a colour like #18181b, not " + colour}});
    }
}

TEST(SetStyle, NoiseReductionKeepsItsStrength) {
    Library lib;
    auto p = project_of(20);
    p.denoise = 0.8f;
    lib.take("T", p);
    // Turning on what is on already must keep the take's own 0.8 and not reset it to the default.
    EXPECT_EQ(ok("set_style", {{"take", "T"}, {"reduce_noise", true}})["noise_reduction"], 0.8);
    // Off is told by the absence of the key, not by a strength of 0.
    EXPECT_FALSE(ok("set_style", {{"take", "T"}, {"reduce_noise", false}}).contains("noise_reduction"));
    // Turning it off forgot the 0.8, so turning it on again starts from the default of 0.5.
    EXPECT_EQ(ok("set_style", {{"take", "T"}, {"reduce_noise", true}})["noise_reduction"], 0.5);
}

TEST(Edits, TakeAndProjectFailures) {
    Library lib;
    lib.take("T", project_of(20));
    // JSON cut off in the middle: the take is found, but its project can't be parsed.
    test_support::write_text(lib / "T" / "project.json", "{\"duration\":");
    for (const char* tool : {"set_zooms", "set_masks", "set_clips", "set_style", "set_blanks"}) {
        // The missing name and the unknown take are told before the project is read, so the broken
        // document beside them plays no part.
        EXPECT_EQ(refused(tool, Json::object()), "take is required") << tool;
        EXPECT_EQ(refused(tool, {{"take", "Nope"}}), "no take Nope (list_takes gives them)") << tool;
    }
    for (const char* tool : {"set_zooms", "set_masks", "set_clips", "set_style"})
        EXPECT_TRUE(refused(tool, {{"take", "T"}}).starts_with("can't read the take's project: ")) << tool;
    // A tool that can't read the document must not put a fresh one in its place, or whatever could
    // still be rescued by hand would be gone.
    EXPECT_EQ(test_support::read_text(lib / "T" / "project.json"), "{\"duration\":");

    // A take folder that can't be written keeps its document.
    lib.take("R", project_of(20));
    // Read and execute without write: the project can still be opened, so the call gets as far as
    // saving before it fails.
    fs::permissions(lib / "R", fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {  // permissions don't hold for root
        EXPECT_TRUE(refused("set_style", {{"take", "R"}, {"shadow", true}}).starts_with("can't save the take's project: "));
    }
    // Given back so that the folder's entries can be deleted again, which needs write permission
    // on the folder.
    fs::permissions(lib / "R", fs::perms::owner_all);
}

// More hidden areas than a take may hold are refused, counted after the call's removals.
TEST(SetMasks, TheMostAreasATakeHolds) {
    Library lib;
    auto p = project_of(60);
    p.masks = {Mask::create(0.1f, 0.1f, 0.2f, 0.2f, Cover::Solid, 1, 5, 60),
               Mask::create(0.5f, 0.5f, 0.2f, 0.2f, Cover::Solid, 6, 9, 60)};
    auto dir = lib.take("T", p);
    const std::string before = test_support::read_text(dir / "project.json");
    // The count is told before the additions are read, so they need no members here.
    auto nulls = [](size_t n) { return Json(Json::array_t(n)); };
    const size_t most = quillora_core::mask::max_count();
    // Two areas less one plus `most` make `most` + 1, one too many.
    EXPECT_EQ(refused("set_masks", {{"take", "T"}, {"remove", {1}}, {"add", nulls(most)}}),
              "a take holds at most " + std::to_string(most) + " hidden areas, and this call would leave " +
                  std::to_string(most + 1) + ". Nothing was saved.");
    // With both old areas removed the count is exactly `most`, which is allowed. The call then
    // gets as far as the additions and stops at the first null, which has no start; that other
    // refusal is the proof that the count was accepted.
    EXPECT_EQ(refused("set_masks", {{"take", "T"}, {"remove", {1, 2}}, {"add", nulls(most)}}),
              "each mask added needs its start");
    EXPECT_EQ(test_support::read_text(dir / "project.json"), before);
}

// The count bound derives from the document's size bound: the most areas a take holds, with
// times of 17 digits, are saved and read back, so the take keeps opening for the tools and the
// window alike.
TEST(SetMasks, TheMostAreasATakeHoldsCanBeOpenedAgain) {
    Library lib;
    auto dir = lib.take("T", project_of(60));
    Json add = Json::array();
    const size_t most = quillora_core::mask::max_count();
    for (size_t i = 0; i < most; ++i) {
        // The third gives the times their long row of digits. The starts are spread evenly over 59
        // s, so few areas overlap and the limit for one moment doesn't step in first; the last
        // area still ends before 60 s.
        const double start = 1 / 3.0 + 59.0 * double(i) / double(most);
        add.push_back({{"start", start}, {"end", start + 0.1}, {"x", 0.1}, {"y", 0.2}, {"w", 0.3}, {"h", 0.4}});
    }
    ok("set_masks", {{"take", "T"}, {"add", std::move(add)}});
    auto saved = Project::load(dir / "project.json");
    ASSERT_TRUE(saved) << saved.error().text;
    // Loading without an error isn't enough: each of the areas has to come back.
    EXPECT_EQ(saved->masks.size(), most);
    Json described = ok("get_take", {{"take", "T"}});
    EXPECT_FALSE(described.contains("error")) << described.dump();
}

// More areas covering one moment than the editor shows are refused in words, the moment named; a
// take that already holds more (written by hand) may still shed some.
TEST(SetMasks, TheMostAreasAtOneMoment) {
    using quillora_core::mask::max_at_once;
    Library lib;
    auto dir = lib.take("T", project_of(14));
    // Makes `n` areas of one length whose starts go round in 28 steps. With a step of 0 they all
    // start together; with 0.5 they start at 0 to 13.5 s, which areas of half a second fill
    // exactly to the end of the 14 s take.
    auto areas = [](size_t n, double start, double length, double step) {
        Json add = Json::array();
        for (size_t i = 0; i < n; ++i) {
            const double s = start + step * double(i % 28);
            add.push_back({{"start", s}, {"end", s + length}, {"x", 0.1}, {"y", 0.2}, {"w", 0.3}, {"h", 0.4}});
        }
        return add;
    };
    // Exactly as many as may be shown, all from 5 to 6 s: the limit itself is allowed.
    ok("set_masks", {{"take", "T"}, {"add", areas(max_at_once, 5, 1, 0)}});
    const std::string full = test_support::read_text(dir / "project.json");
    const std::string crowded = "a take shows at most " + std::to_string(max_at_once) +
                                " hidden areas at one moment, and this call would leave ";
    // The new area runs from 5.5 to 7 s and meets the others between 5.5 and 6 s, so the moment
    // named is where the crowding begins, not where the older areas start.
    EXPECT_EQ(refused("set_masks", {{"take", "T"}, {"add", areas(1, 5.5, 1.5, 0)}}),
              crowded + std::to_string(max_at_once + 1) + " at 5.5 s. Nothing was saved.");
    // 200,000 areas of half a second over 14 s: about 7,000 at each moment.
    EXPECT_EQ(refused("set_masks", {{"take", "T"}, {"remove", {1}}, {"add", areas(200'000, 0, 0.5, 0.5)}}).substr(0, crowded.size()),
              crowded);
    // A plain comparison of the two texts, because EXPECT_EQ would print both long documents on a
    // failure.
    EXPECT_TRUE(test_support::read_text(dir / "project.json") == full) << "the file changed";
    // One area fewer at 5 to 6 s and one new at 6 to 7 s: even counting the moment where they
    // touch, there are no more than the limit.
    ok("set_masks", {{"take", "T"}, {"remove", {1}}, {"add", areas(1, 6, 1, 0)}});  // one moved along

    auto p = project_of(14);
    // Written into the project directly, since set_masks would refuse to add this many at one
    // moment.
    p.masks.assign(max_at_once + 200, Mask::create(0.1f, 0.1f, 0.2f, 0.2f, Cover::Solid, 2, 4, 14));
    lib.take("Hand", p);
    // At 2 to 4 s there remain 197 more than the limit: two are removed and one is moved to 8 s.
    // The call is accepted all the same because it leaves fewer there than before; otherwise such
    // a take could only be mended by one very large call.
    ok("set_masks", {{"take", "Hand"}, {"remove", {1, 2}}, {"update", {{{"mask", 3}, {"start", 8}, {"end", 9}}}}});
    // The moved area still counts, so only the two removals are missing from the total.
    EXPECT_EQ(Project::load(dir.parent_path() / "Hand" / "project.json")->masks.size(), max_at_once + 198);
}
