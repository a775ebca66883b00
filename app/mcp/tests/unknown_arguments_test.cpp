// Argument names a tool doesn't take: every tool refuses them, naming the nearest name it does
// take, before it reads or changes anything, so a misspelt argument is never read as one left
// out. Nested objects and the arguments as a whole are held to the same.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/mcp/tests/take_fixture.h"
#include "app/mcp/tools.h"

using namespace mcp_fixture;

namespace {

// Holds the tools to one rule: arguments they can't take as written are refused in words that say
// how to write them, and the take stays as it was. A case pairs a tool and its raw JSON arguments
// with the exact refusal; run_cases gives each case a fresh take, calls the tool and compares the
// project before and after. The tests go from misspelt names through nested names and wrong kinds
// of value to arguments that are no object, and the last one shows that correct names still get
// through.
struct Case {
    const char* tool;
    const char* arguments;
    // A string of its own and not a pointer like the others, since wrong() and its like build the
    // text while the table is made.
    std::string refusal;
};

// Gives the take two zooms and one mask, so that "zoom":1, "zoom":2 and "mask":1 in the cases
// point at real items. A refusal then comes from the name or the kind of value, not from an item
// that isn't there.
Project take_with_items() {
    Project p = project_of(40);
    p.zooms = {{2, 4, 1.5f, 0.1f, 0.1f}, {6, 8, 2, 0.2f, 0.2f}};
    p.masks = {quillora_core::mask::Mask::create(0.1f, 0.1f, 0.2f, 0.2f, quillora_core::mask::Cover::Solid, 1, 5, 40)};
    return p;
}

// Runs each case on a take "T" of its own and checks the refusal and that project.json kept
// every byte; a take whose sound would be measured has none, so nothing is reached by chance.
void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        // Built anew in each round, so one case can't leave anything behind for the next. It must
        // outlive the call, because it sets the library the tool looks in.
        Library lib;
        auto dir = lib.take("T", take_with_items());
        // Taken after the fixture's own save and before the call, so that a difference can only
        // come from the tool. Bytes are compared and not the loaded project, so even rewriting the
        // same content in another form would show.
        const std::string before = test_support::read_text(dir / "project.json");
        // The case's text has to be valid JSON: what is tested is a well-formed call with the
        // wrong content, not a broken one.
        EXPECT_EQ(refused(c.tool, Json::parse(c.arguments)), c.refusal);
        EXPECT_EQ(test_support::read_text(dir / "project.json"), before);
        // Comparing project.json would miss a tool that measured the sound first and refused
        // afterwards; a file left beside it gives that away.
        EXPECT_FALSE(std::filesystem::exists(dir / "loudness.json"));
    }
}

// Builds the refusal of a value of the wrong kind for tools that save. The name comes twice:
// wrong("on", "true or false", "1") gives "on should be true or false, not 1. Nothing was saved:
// call the tool again with on written that way."
std::string wrong(const std::string& name, const std::string& should_be, const std::string& given) {
    return name + " should be " + should_be + ", not " + given + ". Nothing was saved: call the tool again with " + name +
           " written that way.";
}

}  // namespace

TEST(UnknownArguments, AMisspeltNameIsRefusedByEveryTool) {
    // The refusal has two forms: a tool without arguments says that it takes none, the others
    // suggest one name. The suggestion isn't only for slips of a letter: Padding leads to padding,
    // keepFrom to keep_from, split to split_at and id to recording_id. The ending depends on the
    // tool: "Nothing was saved" for those that write a take or a video, "Nothing was done" for
    // those that read, record or hand over.
    const std::vector<Case> cases = {
        {"list_takes", R"({"take":"T"})", "list_takes: take is not an argument of this tool, which takes none. Nothing was done."},
        {"import_video", R"({"files":"/tmp/a.mp4"})",
         "import_video: files is not an argument of this tool; did you mean file? Nothing was saved."},
        {"get_take", R"({"takes":"T"})", "get_take: takes is not an argument of this tool; did you mean take? Nothing was done."},
        {"set_zooms", R"({"take":"T","suggestion":true})",
         "set_zooms: suggestion is not an argument of this tool; did you mean suggest? Nothing was saved."},
        {"set_zooms", R"({"take":"T","removes":[1]})",
         "set_zooms: removes is not an argument of this tool; did you mean remove? Nothing was saved."},
        {"set_masks", R"({"take":"T","removes":[1]})",
         "set_masks: removes is not an argument of this tool; did you mean remove? Nothing was saved."},
        {"set_masks", R"({"take":"T","adds":[{"start":1,"end":3,"x":0,"y":0,"w":1,"h":1}]})",
         "set_masks: adds is not an argument of this tool; did you mean add? Nothing was saved."},
        {"set_masks", R"({"take":"T","updates":[{"mask":1,"cover":"blur"}]})",
         "set_masks: updates is not an argument of this tool; did you mean update? Nothing was saved."},
        {"set_clips", R"({"take":"T","split":[10]})",
         "set_clips: split is not an argument of this tool; did you mean split_at? Nothing was saved."},
        {"set_clips", R"({"take":"T","keepFrom":10})",
         "set_clips: keepFrom is not an argument of this tool; did you mean keep_from? Nothing was saved."},
        // Pause cutting switched on at -45 dB, not the -30 dB asked, was the old answer.
        {"set_blanks", R"({"take":"T","on":true,"threshold":-30})",
         "set_blanks: threshold is not an argument of this tool; did you mean threshold_db? Nothing was saved."},
        {"set_style", R"({"take":"T","backgroud_color":"#ff0000"})",
         "set_style: backgroud_color is not an argument of this tool; did you mean background_color? Nothing was saved."},
        {"set_style", R"({"take":"T","Padding":0.1})",
         "set_style: Padding is not an argument of this tool; did you mean padding? Nothing was saved."},
        {"export", R"({"take":"T","format":"mp4","mutes":true})",
         "export: mutes is not an argument of this tool; did you mean mute? Nothing was saved."},
        {"export_clip", R"({"take":"T","start":0,"end":1,"aspects":"1:1"})",
         "export_clip: aspects is not an argument of this tool; did you mean aspect? Nothing was saved."},
        {"transcribe", R"({"take":"T","langauge":"en"})",
         "transcribe: langauge is not an argument of this tool; did you mean language? Nothing was saved."},
        {"get_transcript", R"({"take":"T","fromat":"srt"})",
         "get_transcript: fromat is not an argument of this tool; did you mean format? Nothing was done."},
        {"set_chapters", R"({"take":"T","detected":true})",
         "set_chapters: detected is not an argument of this tool; did you mean detect? Nothing was saved."},
        {"send_to_fennoway", R"({"take":"T","files":"/tmp/a.mp4"})",
         "send_to_fennoway: files is not an argument of this tool; did you mean file? Nothing was done."},
        {"list_sources", R"({"kind":"display"})",
         "list_sources: kind is not an argument of this tool, which takes none. Nothing was done."},
        {"start_recording", R"({"microphones":false})",
         "start_recording: microphones is not an argument of this tool; did you mean microphone? Nothing was done."},
        {"stop_recording", R"({"recording":"x"})",
         "stop_recording: recording is not an argument of this tool; did you mean recording_id? Nothing was done."},
        {"recording_status", R"({"verbose":true})",
         "recording_status: verbose is not an argument of this tool, which takes none. Nothing was done."},
        {"cancel_recording", R"({"id":"x"})",
         "cancel_recording: id is not an argument of this tool; did you mean recording_id? Nothing was done."},
    };
    run_cases(cases);

    // Every tool of the catalogue has its case.
    std::set<std::string> covered, listed;
    // Collected in sets, so a tool with several cases, such as set_masks, counts once.
    for (const auto& c : cases) covered.insert(c.tool);
    for (const auto& tool : quillora::mcp::tools::tools()) listed.insert(tool["name"].get<std::string>());
    // Works both ways: a tool added to the catalogue without a case fails here, and so does a case
    // whose tool is gone from it.
    EXPECT_EQ(covered, listed);
}

TEST(UnknownArguments, NestedNamesAndKindsAreRefusedInWords) {
    // The wording for the two kinds of number, shared by the cases below. A time or a position may
    // be any number, while the number of a mask or zoom has to be a whole one.
    const std::string number = "a number such as 12.5", whole = "a whole number such as 2";
    // Elements are counted from 1, so "element 2 of update" is the second in the list, and one bad
    // element refuses the call even when those before it are fine. Whole numbers are strict: a
    // mask of 1.0 is refused although it equals 1, and so is a zoom of -1. The value is quoted
    // back as JSON, so a text keeps its quotes and "1" can be told from 1.
    run_cases({
        // Names inside an object nested in the arguments.
        {"set_masks", R"({"take":"T","add":[{"start":1,"end":3,"x":0,"y":0,"w":1,"h":1,"covr":"blur"}]})",
         "set_masks: element 1 of add takes no member covr; did you mean cover? Nothing was saved."},
        {"set_masks", R"({"take":"T","update":[{"mask":1},{"mask":1,"strat":2}]})",
         "set_masks: element 2 of update takes no member strat; did you mean start? Nothing was saved."},
        {"set_zooms", R"({"take":"T","update":[{"zoom":1,"scael":2}]})",
         "set_zooms: element 1 of update takes no member scael; did you mean scale? Nothing was saved."},
        {"set_zooms", R"({"take":"T","add":[{"start":20,"ned":22}]})",
         "set_zooms: element 1 of add takes no member ned; did you mean end? Nothing was saved."},
        {"set_chapters", R"({"take":"T","chapters":[{"start":0,"titel":"Intro"}]})",
         "set_chapters: element 1 of chapters takes no member titel; did you mean title? Nothing was saved."},
        {"start_recording", R"({"source":{"kind":"display","display":1}})",
         "start_recording: source takes no member display; did you mean display_id? Nothing was done."},
        // Values of another kind than the nested argument's.
        {"set_masks", R"({"take":"T","add":[{"start":"1","end":3,"x":0,"y":0,"w":1,"h":1}]})",
         wrong("start in element 1 of add", number, R"("1")")},
        {"set_masks", R"({"take":"T","add":[{"start":1,"end":true,"x":0,"y":0,"w":1,"h":1}]})",
         wrong("end in element 1 of add", number, "true")},
        {"set_masks", R"({"take":"T","add":[{"start":1,"end":3,"x":0,"y":0,"w":"0.5","h":1}]})",
         wrong("w in element 1 of add", number, R"("0.5")")},
        {"set_masks", R"({"take":"T","add":[{"start":1,"end":3,"x":[0],"y":0,"w":1,"h":1}]})",
         wrong("x in element 1 of add", number, "[0]")},
        {"set_masks", R"({"take":"T","update":[{"mask":"1","x":0.5}]})", wrong("mask in element 1 of update", whole, R"("1")")},
        {"set_masks", R"({"take":"T","update":[{"mask":1.0}]})", wrong("mask in element 1 of update", whole, "1.0")},
        {"set_masks", R"({"take":"T","add":[5]})", wrong("element 1 of add", "an object such as {...}", "5")},
        {"set_masks", R"({"take":"T","update":[{"mask":1},"x"]})", wrong("element 2 of update", "an object such as {...}", R"("x")")},
        {"set_zooms", R"({"take":"T","update":[{"zoom":"2","scale":3}]})", wrong("zoom in element 1 of update", whole, R"("2")")},
        {"set_zooms", R"({"take":"T","update":[{"zoom":-1}]})", wrong("zoom in element 1 of update", whole, "-1")},
        {"set_zooms", R"({"take":"T","add":[{"start":"20"}]})", wrong("start in element 1 of add", number, R"("20")")},
        {"set_zooms", R"({"take":"T","add":[[20]]})", wrong("element 1 of add", "an object such as {...}", "[20]")},
        {"set_blanks", R"({"take":"T","on":"true"})", wrong("on", "true or false", R"("true")")},
        {"set_blanks", R"({"take":"T","on":1,"threshold_db":-30})", wrong("on", "true or false", "1")},
    });
}

// A value of another kind than the tool reads was read as left out, and its default used: every
// tool refuses it, saying what it should be, before it reads or changes anything. (The recording
// tools are held to it too, through the executable: they would otherwise ask a running window.)
TEST(UnknownArguments, AValueOfAnotherKindIsRefusedByEveryTool) {
    // The twin of wrong() for the tools that save nothing; only "done" in place of "saved"
    // differs. A tool's cases must use the one that matches its ending.
    const auto done = [](const std::string& name, const std::string& should_be, const std::string& given) {
        return name + " should be " + should_be + ", not " + given + ". Nothing was done: call the tool again with " +
               name + " written that way.";
    };
    // Nothing is converted, however plain the meaning: "true" and 0 are no booleans, "1080" is no
    // number, and 29.97 is not rounded to a whole frame rate. A single value isn't taken for a
    // list of one either, as with "remove":2. In a list of the right kind the refusal names the
    // element at fault, so ["#000",0] is refused for its element 2 and not as a whole.
    run_cases({
        {"import_video", R"({"file":42})", wrong("file", "a text in quotes", "42")},
        {"get_take", R"({"take":5})", done("take", "a text in quotes", "5")},
        {"set_zooms", R"({"take":"T","suggest":"true"})", wrong("suggest", "true or false", R"("true")")},
        {"set_zooms", R"({"take":"T","remove":2})", wrong("remove", "a list of whole numbers such as [1, 3]", "2")},
        {"set_clips", R"({"take":"T","split_at":"10"})", wrong("split_at", "a list of numbers such as [10, 42.5]", R"("10")")},
        {"set_clips", R"({"take":"T","keep_from":"1"})", wrong("keep_from", "a number such as 12.5", R"("1")")},
        {"set_blanks", R"({"take":"T","on":0})", wrong("on", "true or false", "0")},
        {"set_style", R"({"take":"T","padding":"0.1"})", wrong("padding", "a number such as 12.5", R"("0.1")")},
        {"set_style", R"({"take":"T","shadow":"false"})", wrong("shadow", "true or false", R"("false")")},
        {"set_style", R"({"take":"T","background_gradient":"#000"})",
         wrong("background_gradient", R"(a list of texts such as ["a", "b"])", R"("#000")")},
        {"set_style", R"({"take":"T","background_gradient":["#000",0]})",
         wrong("element 2 of background_gradient", "a text in quotes", "0")},
        {"export", R"({"take":"T","size":"1080"})", wrong("size", "a whole number such as 2", R"("1080")")},
        {"export", R"({"take":"T","fps":29.97})", wrong("fps", "a whole number such as 2", "29.97")},
        {"export", R"({"take":"T","mute":"false"})", wrong("mute", "true or false", R"("false")")},
        {"export_clip", R"({"take":"T","start":"0","end":1})", wrong("start", "a number such as 12.5", R"("0")")},
        {"transcribe", R"({"take":"T","language":5})", wrong("language", "a text in quotes", "5")},
        {"get_transcript", R"({"take":"T","format":1})", done("format", "a text in quotes", "1")},
        {"set_chapters", R"({"take":"T","detect":"yes"})", wrong("detect", "true or false", R"("yes")")},
        {"set_chapters", R"({"take":"T","chapters":{"start":0}})",
         wrong("chapters", "a list of objects such as [{...}, {...}]", R"({"start":0})")},
        {"send_to_fennoway", R"({"take":"T","file":3})", done("file", "a text in quotes", "3")},
    });
}

TEST(UnknownArguments, ArgumentsThatAreNoObjectAreRefused) {
    // A list around a valid object is not unwrapped, and an empty list is refused even by
    // list_takes, which needs no arguments. The quoted object has its names in alphabetical order,
    // padding before take, because the JSON type sorts them; the order of the call is lost.
    run_cases({
        {"set_style", R"([{"take":"T","padding":0.1}])",
         R"(set_style: the arguments should be an object of named values, not [{"padding":0.1,"take":"T"}]. Nothing was saved.)"},
        {"set_zooms", R"("T")", R"(set_zooms: the arguments should be an object of named values, not "T". Nothing was saved.)"},
        {"get_take", "5", "get_take: the arguments should be an object of named values, not 5. Nothing was done."},
        {"list_takes", "[]", "list_takes: the arguments should be an object of named values, not []. Nothing was done."},
        {"recording_status", "false",
         "recording_status: the arguments should be an object of named values, not false. Nothing was done."},
    });
    // null stands for no arguments given.
    Library lib;
    // The cases above had libraries of their own that are gone by now, so the calls below need a
    // new one. Its single take is the one counted.
    lib.take("T", take_with_items());
    EXPECT_EQ(ok("list_takes", nullptr)["takes"].size(), 1u);
    // With null the call gets past the check for an object and fails only on the missing take,
    // with the tool's own words.
    EXPECT_EQ(refused("get_take", nullptr), "take is required");
}

// The names a tool does take still work beside the check, nested ones included.
TEST(UnknownArguments, EveryNameOfTheSchemaIsTaken) {
    Library lib;
    auto dir = lib.take("T", take_with_items());
    // Mask 1 is changed and another added, with an empty remove beside them: lists with nothing in
    // them are accepted. ok() fails the test if a name or value here is refused.
    ok("set_masks", Json::parse(R"({"take":"T","update":[{"mask":1,"start":1,"end":4,"x":0.1,"y":0.1,"w":0.3,"h":0.3,
        "cover":"blur"}],"remove":[],"add":[{"start":5,"end":6,"x":0,"y":0,"w":0.5,"h":0.5,"cover":"solid"}]})"));
    // Changes zoom 1, removes zoom 2 and adds one at 20 to 22, in a single call. Suggest is given
    // as false, so its name is tried without asking for suggestions.
    ok("set_zooms", Json::parse(R"({"take":"T","suggest":false,"update":[{"zoom":1,"start":2,"end":4,"scale":2,"x":0.5,
        "y":0.5}],"remove":[2],"add":[{"start":20,"end":22,"scale":2,"x":0.5,"y":0.5}]})"));
    // Splits at 10 and keeps 1 to 39, inside the take's 40 seconds.
    ok("set_clips", Json::parse(R"({"take":"T","split_at":[10],"remove":[],"restore":[],"keep_from":1,"keep_until":39})"));
    // The threshold and the shortest pause are accepted with the cutting off. It stays off because
    // the fixture's recording is 1000 zero bytes, with no sound to find pauses in.
    ok("set_blanks", Json::parse(R"({"take":"T","on":false,"threshold_db":-30,"min_pause_secs":1})"));
    auto saved = Project::load(dir / "project.json");
    // Stops the test here if the project can't be loaded, since the lines below read through the
    // result.
    ASSERT_TRUE(saved);
    // One mask from the fixture, changed in place, plus one added.
    EXPECT_EQ(saved->masks.size(), 2u);
    // Two from the fixture, less the one removed, plus the one added: 2 - 1 + 1. The later calls
    // for clips and blanks must leave both counts alone.
    EXPECT_EQ(saved->zooms.size(), 2u);
}
