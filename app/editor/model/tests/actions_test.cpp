#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "app/editor/model/actions.h"
#include "app/editor/tests/take_fixture.h"
#include "ui/page.h"
#include "ui/ui.h"

using namespace editor_test;
using namespace quillora::editor;
using quillora_core::events::EventLog;
using quillora_core::music::Music;

namespace {

using Sel = std::optional<size_t>;
using Clip = std::optional<std::pair<double, double>>;

struct Screen {
    Take take;
    Doc doc;
    Selection selection;
    ui::Signal<double> playhead{0.0};
    actions::Actions act;

    Screen(const Project& project, EventLog log = {}) : take(project), doc(take.open()) {
        act = actions::make(take.folder.path, selection, playhead,
                            LogSignal(std::make_shared<const EventLog>(std::move(log))), doc);
    }
    size_t steps() const { return doc.history.peek().undo_stack.size(); }
    // Adding a song copies it on the blocking pool: the call runs as a click in a page, which
    // settles the copy.
    void add_song(const std::filesystem::path& song) {
        ui::Page page(ui::component(Caller, CallerProps{[this, song] { act.add_song(song); }}));
        page.click("button");
    }

    struct CallerProps {
        std::function<void()> call;
    };
    static ui::Node Caller(const CallerProps& props) {
        return ui::button(ui::on_click([call = props.call] { call(); }), "call");
    }
};

Project ten_seconds() {
    Project p = sample_project(10);
    p.zooms.clear();
    return p;
}

Music piece(double start, double end, double from = 0) {
    return Music{"music-1.mp3", "Song", start, end, from, 0.5f, 2.0};
}

}  // namespace

TEST(Actions, EditOrRefuseWithTheirSentences) {
    using Act = std::function<void(const actions::Actions&)>;
    const Act zoom = [](auto& a) { a.zoom(); };
    const Act split = [](auto& a) { a.split(); };
    const Act toggle = [](auto& a) { a.toggle_music(); };
    const std::string too_many_areas = actions::too_many_areas();
    struct Case {
        const char* what;
        std::function<void(Project&)> setup;
        double t;
        Act act;
        const char* error;  // null: accepted
        std::function<void(const Project&)> check;
    } cases[] = {
        {"zoom 0.2 s before the end", {}, 9.8, zoom, actions::no_room_for_zoom, {}},
        {"zoom inside a zoom", [](Project& p) { p.zooms = {{2, 5, 2, 0.5f, 0.5f}}; }, 3, zoom,
         actions::no_room_for_zoom, {}},
        {"zoom 1 s before the next", [](Project& p) { p.zooms = {{5, 7, 2, 0.5f, 0.5f}}; }, 4, zoom, nullptr,
         [](const Project& p) {
             ASSERT_EQ(p.zooms.size(), 2u);
             EXPECT_EQ(p.zooms[0].start, 4);
             EXPECT_EQ(p.zooms[0].end, 5);
             EXPECT_EQ(p.zooms[0].scale, 1.8f);
             EXPECT_EQ(p.zooms[0].x, 0.5f);  // no pointer samples: the centre
             EXPECT_EQ(p.zooms[0].y, 0.5f);
         }},
        {"zoom 1 s before the end", {}, 9, zoom, nullptr,
         [](const Project& p) { EXPECT_EQ(p.zooms.at(0).end, 10); }},
        {"split near the start", {}, 0.05, split, actions::too_close_to_split, {}},
        {"split near the end", {}, 9.95, split, actions::too_close_to_split, {}},
        {"split near another", [](Project& p) { p.splits = {5}; }, 5.05, split, actions::too_close_to_split, {}},
        {"split", {}, 5, split, nullptr, [](const Project& p) { EXPECT_EQ(p.splits, std::vector<double>{5}); }},
        {"trim before at 0", {}, 0, [](auto& a) { a.trim(true); }, nullptr,
         [](const Project& p) {
             EXPECT_TRUE(p.splits.empty());
             EXPECT_TRUE(p.removed.empty());
         }},
        {"trim after at 4", {}, 4, [](auto& a) { a.trim(false); }, nullptr,
         [](const Project& p) {
             EXPECT_EQ(p.splits, std::vector<double>{4});
             EXPECT_EQ(p.removed, (std::vector<std::pair<double, double>>{{4, 10}}));
         }},
        {"trim after at the very end", {}, 10, [](auto& a) { a.trim(false); }, nullptr,
         [](const Project& p) { EXPECT_TRUE(p.removed.empty()); }},
        {"toggle 0.2 s after a piece's start", [](Project& p) { p.music = {piece(2, 8)}; }, 2.2, toggle, nullptr,
         [](const Project& p) { EXPECT_TRUE(p.music.empty()); }},
        {"toggle 5 s after a piece's start", [](Project& p) { p.music = {piece(2, 9)}; }, 7, toggle, nullptr,
         [](const Project& p) { EXPECT_EQ(p.music.at(0).end, 7); }},
        {"toggle after a piece that played 10 s", [](Project& p) { p.duration = 30; p.music = {piece(0, 10, 3)}; }, 20,
         toggle, nullptr,
         [](const Project& p) {
             ASSERT_EQ(p.music.size(), 2u);
             EXPECT_EQ(p.music[1].start, 20);
             EXPECT_EQ(p.music[1].end, 30);
             EXPECT_EQ(p.music[1].from, 13);
             EXPECT_EQ(p.music[1].volume, 0.5f);
             EXPECT_EQ(p.music[1].fade, 2.0);
         }},
        {"toggle with only later pieces", [](Project& p) { p.music = {piece(6, 8, 4)}; }, 1, toggle, nullptr,
         [](const Project& p) {
             ASSERT_EQ(p.music.size(), 2u);
             EXPECT_EQ(p.music[0].start, 1);
             EXPECT_EQ(p.music[0].end, 6);
             EXPECT_EQ(p.music[0].from, 0);  // the song again from its start
         }},
        {"hide in a take that holds the most areas it may",
         [](Project& p) { p.masks.assign(quillora_core::mask::max_count(), {1, 2, 0.1f, 0.1f, 0.2f, 0.2f}); }, 5,
         [](auto& a) { a.hide(); }, too_many_areas.c_str(), {}},
        {"toggle without songs", {}, 3, toggle, actions::no_song_yet, {}},
        {"toggle with no room", [](Project& p) { p.music = {piece(0, 5), piece(5.3, 8)}; }, 5.1, toggle,
         actions::no_room_for_music, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Project p = ten_seconds();
        if (c.setup) c.setup(p);
        Screen s(p);
        s.selection.music.set(0);
        s.selection.clip.set(std::pair{0.0, 10.0});
        s.playhead.set(c.t);
        const auto before = file_state(s.take.file);
        c.act(s.act);
        if (c.error) {
            EXPECT_EQ(s.doc.error.peek(), c.error);
            EXPECT_EQ(s.doc.project.peek(), p);
            EXPECT_EQ(s.steps(), 0u);
            EXPECT_EQ(file_state(s.take.file), before);
        } else {
            EXPECT_FALSE(s.doc.error.peek());
            if (c.check) c.check(s.doc.project.peek());
            const bool changed = s.doc.project.peek() != p;
            EXPECT_EQ(s.steps(), changed ? 1u : 0u);
            if (changed) {
                EXPECT_EQ(*Project::load(s.take.file), s.doc.project.peek());
                s.doc.undo();  // one undo takes back the whole action
                EXPECT_EQ(s.doc.project.peek(), p);
            }
        }
    }
}

TEST(Actions, SelectionsFollowWhatWasMade) {
    Project p = ten_seconds();
    Screen s(p);
    auto select_all = [&] {
        s.selection.zoom.set(7);
        s.selection.clip.set(std::pair{0.0, 10.0});
        s.selection.music.set(3);
        s.selection.mask.set(2);
    };
    select_all();
    s.playhead.set(1);
    s.act.zoom();  // the new zoom shows; only the hidden-area selection goes
    EXPECT_EQ(s.selection.zoom.peek(), Sel(0));
    EXPECT_EQ(s.selection.mask.peek(), Sel());
    EXPECT_EQ(s.selection.music.peek(), Sel(3));
    EXPECT_TRUE(s.selection.clip.peek());

    select_all();
    s.act.split();
    EXPECT_EQ(s.selection.zoom.peek(), Sel(7));
    EXPECT_EQ(s.selection.mask.peek(), Sel(2));

    select_all();
    s.act.trim(true);
    EXPECT_EQ(s.selection.clip.peek(), Clip());
    EXPECT_EQ(s.selection.music.peek(), Sel(3));

    select_all();
    s.act.hide();
    EXPECT_EQ(s.selection.mask.peek(), Sel(0));
    EXPECT_EQ(s.selection.zoom.peek(), Sel());
    EXPECT_EQ(s.selection.music.peek(), Sel());
    EXPECT_EQ(s.selection.clip.peek(), Clip());

    select_all();
    s.playhead.set(2);
    s.act.zoom();  // refused: inside the zoom from 1 s: selections untouched
    EXPECT_EQ(s.selection.zoom.peek(), Sel(7));
    EXPECT_EQ(s.selection.mask.peek(), Sel(2));
}

// Another writer saved an item of the same list meanwhile: once merged, the selection names the
// window's new item where it now stands; an addition that was not applied selects nothing.
TEST(Actions, TheNewItemIsSelectedWhereTheMergeLeftIt) {
    struct Case {
        const char* name;
        void (*theirs)(Project&);
        void (*act)(actions::Actions&);
        ui::Signal<Sel> Selection::*selected;
        Sel want;
    } cases[] = {
        {"a hidden area after theirs", [](Project& p) { p.masks.push_back({5, 6, 0.1f, 0.1f, 0.2f, 0.2f}); },
         [](actions::Actions& a) { a.hide(); }, &Selection::mask, 1},
        {"a zoom after theirs", [](Project& p) { p.zooms.push_back({0.2, 0.8, 2, 0.5f, 0.5f}); },
         [](actions::Actions& a) { a.zoom(); }, &Selection::zoom, 1},
        {"a zoom over theirs, not applied", [](Project& p) { p.zooms.push_back({2, 4, 2, 0.5f, 0.5f}); },
         [](actions::Actions& a) { a.zoom(); }, &Selection::zoom, Sel()},
    };
    for (const auto& c : cases) {
        Screen s(ten_seconds());
        Project theirs = ten_seconds();
        c.theirs(theirs);
        ASSERT_TRUE(theirs.save(s.take.file));
        s.playhead.set(1);
        c.act(s.act);
        EXPECT_EQ((s.selection.*c.selected).peek(), c.want) << c.name;
        const auto& now = s.doc.project.peek();
        if (c.want) {
            const bool mask = c.selected == &Selection::mask;
            EXPECT_EQ(mask ? now.masks.at(*c.want).start : now.zooms.at(*c.want).start, 1) << c.name;
        }
    }
}

TEST(Actions, ZoomFocusesOnThePointer) {
    EventLog log{{{0, 0.1f, 0.2f}, {10, 0.5f, 0.6f}}, {}};
    Screen s(ten_seconds(), log);
    s.playhead.set(5);
    s.act.zoom();
    const auto& z = s.doc.project.peek().zooms.at(0);
    EXPECT_FLOAT_EQ(z.x, 0.3f);
    EXPECT_FLOAT_EQ(z.y, 0.4f);
}

TEST(Actions, HideInAZoomCoversTheMiddleOfTheVisiblePart) {
    Project p = ten_seconds();
    p.zooms = {{0, 10, 2, 0.5f, 0.5f}};
    Screen s(p);
    s.playhead.set(5);
    s.act.hide();
    const auto& m = s.doc.project.peek().masks.at(0);
    EXPECT_FLOAT_EQ(m.w, 0.125f);
    EXPECT_FLOAT_EQ(m.h, 0.04f);
    EXPECT_FLOAT_EQ(m.x, 0.4375f);
    EXPECT_FLOAT_EQ(m.y, 0.48f);
    EXPECT_EQ(m.start, 5);
    EXPECT_EQ(m.end, 8);
    EXPECT_EQ(m.cover, quillora_core::mask::Cover::Solid);
}

TEST(Actions, AddSongCopiesTheFileNamesItAndSavesAFiniteEnd) {
    Screen s(ten_seconds());
    const auto song = s.take.folder / "elsewhere" / "Theme.MP3";
    std::filesystem::create_directories(song.parent_path());
    test_support::write_text(song, "ID3 not really");
    s.selection.zoom.set(1);
    s.selection.mask.set(1);
    s.playhead.set(4);
    s.add_song(song);
    ASSERT_FALSE(s.doc.error.peek());
    const auto& m = s.doc.project.peek().music.at(0);
    EXPECT_TRUE(std::regex_match(m.file, std::regex("music-[0-9]+\\.mp3"))) << m.file;
    EXPECT_EQ(test_support::read_text(s.take.folder / m.file), "ID3 not really");
    EXPECT_EQ(m.name, "Theme");
    EXPECT_EQ(m.start, 4);
    EXPECT_EQ(m.end, 10);  // the open end fitted to the recording
    EXPECT_EQ(m.from, 0);
    EXPECT_EQ(m.volume, 0.3f);
    EXPECT_EQ(m.fade, 1.0);
    EXPECT_EQ(s.selection.music.peek(), Sel(0));
    EXPECT_EQ(s.selection.zoom.peek(), Sel());
    EXPECT_EQ(s.selection.mask.peek(), Sel());
    auto reloaded = Project::load(s.take.file);
    ASSERT_TRUE(reloaded) << reloaded.error().text;
    EXPECT_EQ(*reloaded, s.doc.project.peek());
}

TEST(Actions, ASongWithoutRoomIsRefusedAndNothingIsCopied) {
    Project p = ten_seconds();
    p.music = {piece(2, 8)};
    Screen s(p);
    const auto song = s.take.folder / "in.wav";
    test_support::write_text(song, "RIFF");
    const auto before = file_state(s.take.file);
    s.playhead.set(2.3);
    s.add_song(song);
    EXPECT_EQ(s.doc.error.peek(), actions::no_room_for_music);
    EXPECT_EQ(s.doc.project.peek(), p);
    EXPECT_EQ(file_state(s.take.file), before);
    size_t copies = 0;
    for (auto& e : std::filesystem::directory_iterator(s.take.folder.path))
        if (e.path().filename().string().starts_with("music-")) ++copies;
    EXPECT_EQ(copies, 0u);

    // The line stays until the playhead moves on or music is placed.
    s.playhead.set(9);
    s.add_song(song);
    EXPECT_FALSE(s.doc.error.peek());
    EXPECT_EQ(s.doc.project.peek().music.size(), 2u);
}

// Another program saved a song where the window's would play: the window's is not applied, its
// copy goes, and the message line says why.
TEST(Actions, ASongOverAnotherProgramsIsNotAppliedAndItsCopyGoes) {
    Screen s(ten_seconds());
    Project theirs = ten_seconds();
    theirs.music = {piece(5, 8)};
    ASSERT_TRUE(theirs.save(s.take.file));
    const auto song = s.take.folder / "in.wav";
    test_support::write_text(song, "RIFF");
    s.selection.music.set(3);
    s.playhead.set(2);
    s.add_song(song);
    EXPECT_EQ(s.doc.error.peek(),
              "Your change was not applied: it would overlap a song that another program saved to this take.");
    EXPECT_EQ(s.doc.project.peek(), theirs);
    EXPECT_EQ(s.selection.music.peek(), Sel(3));
    for (auto& e : std::filesystem::directory_iterator(s.take.folder.path))
        EXPECT_FALSE(e.path().filename().string().starts_with("music-")) << e.path();
}

TEST(Actions, ASongThatCantBeCopiedSaysWhy) {
    Screen s(ten_seconds());
    s.add_song(s.take.folder / "missing.mp3");
    ASSERT_TRUE(s.doc.error.peek());
    EXPECT_TRUE(s.doc.error.peek()->starts_with("Can't use that song: ")) << *s.doc.error.peek();
    EXPECT_TRUE(s.doc.project.peek().music.empty());
}
