#include <gtest/gtest.h>

#include "app/editor/model/doc.h"
#include "app/editor/tests/take_fixture.h"
#include <chrono>
#include <functional>

#include "app/editor/model/file_seen.h"

using namespace editor_test;
using quillora::editor::Doc;

namespace {

void set_padding(const Doc& doc, float v) {
    doc.live([v](Project& p) { p.style.padding = v; });
}

}  // namespace

TEST(Doc, ADragBackToItsStartMakesNoStepAndWritesNothing) {
    Take take;
    Doc doc = take.open();
    const auto before = file_state(take.file);
    set_padding(doc, 0.2f);
    EXPECT_TRUE(doc.pending.peek());
    EXPECT_EQ(doc.project.peek().style.padding, 0.2f);  // shown at once
    set_padding(doc, 0.06f);
    doc.settle();
    EXPECT_FALSE(doc.pending.peek());
    EXPECT_TRUE(doc.history.peek().undo_stack.empty());
    EXPECT_EQ(file_state(take.file), before);
}

TEST(Doc, FiftyInputsAndAChangeAreOneStep) {
    Take take;
    Doc doc = take.open();
    const Project first = doc.project.peek();
    for (int i = 1; i <= 50; ++i) set_padding(doc, 0.06f + 0.002f * static_cast<float>(i));
    doc.settle();
    ASSERT_EQ(doc.history.peek().undo_stack.size(), 1u);
    EXPECT_EQ(doc.history.peek().undo_stack.back().before, first);
    EXPECT_EQ(Project::load(take.file)->style.padding, doc.project.peek().style.padding);
    doc.undo();
    EXPECT_EQ(doc.project.peek(), first);
    EXPECT_EQ(*Project::load(take.file), first);
}

TEST(Doc, UndoSettlesALiveEditFirstAndRedoBringsItBack) {
    Take take;
    Doc doc = take.open();
    const Project first = doc.project.peek();
    set_padding(doc, 0.15f);
    const Project dragged = doc.project.peek();
    doc.undo();
    EXPECT_EQ(doc.project.peek(), first);
    EXPECT_FALSE(doc.pending.peek());
    doc.redo();
    EXPECT_EQ(doc.project.peek(), dragged);
    EXPECT_EQ(*Project::load(take.file), dragged);
}

TEST(Doc, UndoWithNothingToUndoWritesNothing) {
    Take take;
    Doc doc = take.open();
    const auto before = file_state(take.file);
    doc.undo();
    doc.redo();
    EXPECT_EQ(file_state(take.file), before);
    EXPECT_EQ(doc.project.peek(), *Project::load(take.file));
}

TEST(Doc, KeepsTwoHundredStepsAndANewEditForgetsRedo) {
    Take take;
    Doc doc = take.open();
    for (int i = 1; i <= 201; ++i) doc.change([i](Project& p) { p.speed = 1 + i * 0.001; });
    int undone = 0;
    for (int i = 0; i < 201; ++i) {
        const double before = doc.project.peek().speed;
        doc.undo();
        if (doc.project.peek().speed != before) ++undone;
    }
    EXPECT_EQ(undone, 200);
    EXPECT_DOUBLE_EQ(doc.project.peek().speed, 1.001);  // the first edit can't be undone any more
    doc.change([](Project& p) { p.speed = 2; });
    EXPECT_TRUE(doc.history.peek().redo_stack.empty());
    const double now = doc.project.peek().speed;
    doc.redo();
    EXPECT_EQ(doc.project.peek().speed, now);
}

TEST(Doc, ChangeAnswersNothingAndLiveAnswersTheEditsValue) {
    Take take;
    Doc doc = take.open();
    int readers = 0;
    // A reader is told even when the edit changed nothing.
    const size_t zooms = doc.live([&](Project& p) {
        ++readers;
        return p.zooms.size();
    });
    EXPECT_EQ(zooms, 2u);
    EXPECT_EQ(readers, 1);
    doc.settle();
    EXPECT_TRUE(doc.history.peek().undo_stack.empty());
}

TEST(DocReload, TakesInAnOutsideRewriteAsOneStepWithoutWritingIt) {
    Take take;
    Doc doc = take.open();
    const Project mine = doc.project.peek();
    Project theirs = mine;
    theirs.zooms.pop_back();
    ASSERT_TRUE(theirs.save(take.file));
    set_time(take.file, 1'700'000'100, 5);
    const auto written = file_state(take.file);
    doc.reload_if_changed();
    EXPECT_EQ(doc.project.peek(), theirs);
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u);
    EXPECT_EQ(file_state(take.file), written);  // not saved again
    doc.reload_if_changed();
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u);
    doc.undo();  // brings the editor's state back, and writes it
    EXPECT_EQ(doc.project.peek(), mine);
    EXPECT_EQ(*Project::load(take.file), mine);
}

TEST(DocReload, ATouchOrAnotherNanosecondMakesNoStep) {
    Take take;
    Doc doc = take.open();
    set_time(take.file, 1'700'000'000, 1);  // one nanosecond later: read again, but equal
    doc.reload_if_changed();
    EXPECT_TRUE(doc.history.peek().undo_stack.empty());
    EXPECT_EQ(doc.seen.peek().file, quillora::editor::identity_of(take.file));
}

TEST(DocReload, ABrokenFileIsIgnoredUntilItChanges) {
    Take take;
    Doc doc = take.open();
    const Project mine = doc.project.peek();
    test_support::write_text(take.file, "{\"duration\": ");
    set_time(take.file, 1'700'000'200);
    doc.reload_if_changed();
    EXPECT_EQ(doc.project.peek(), mine);
    EXPECT_FALSE(doc.error.peek());  // no message
    const auto reads = doc.reads.peek();
    doc.reload_if_changed();
    EXPECT_EQ(doc.reads.peek(), reads);  // as it was: not read again
    // Mended with the same time: another file.
    Project theirs = mine;
    theirs.speed = 2;
    ASSERT_TRUE(theirs.save(take.file));
    set_time(take.file, 1'700'000'200);
    doc.reload_if_changed();
    EXPECT_EQ(doc.project.peek(), theirs);
}

TEST(DocReload, ARewriteDuringAHeldSliderIsTakenAfterItsChange) {
    Take take;
    Doc doc = take.open();
    set_padding(doc, 0.1f);
    Project theirs = doc.pending.peek().value();
    theirs.speed = 1.5;
    ASSERT_TRUE(theirs.save(take.file));
    set_time(take.file, 1'700'000'300);
    doc.reload_if_changed();
    EXPECT_EQ(doc.project.peek().style.padding, 0.1f);  // the gesture wins while held
    set_padding(doc, 0.06f);                              // back where it began
    doc.settle();                                         // nothing to write
    doc.reload_if_changed();
    EXPECT_EQ(doc.project.peek(), theirs);
}

// Another writer's version is read whenever the file's time, size or file differs from what the
// window last read or wrote: also at an equal time.
TEST(DocReload, AChangedFileOfEqualTimeIsRead) {
    const struct {
        const char* name;
        std::function<void(Project&)> edit;
        bool same_size;
    } cases[] = {
        {"another size", [](Project& p) { p.speed = 2; }, false},
        {"the same size in another file", [](Project& p) { p.style.padding = 0.07f; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Take take;
        Doc doc = take.open();
        const auto size = std::filesystem::file_size(take.file);
        Project theirs = doc.project.peek();
        c.edit(theirs);
        ASSERT_TRUE(theirs.save(take.file));  // replaced whole: another file
        set_time(take.file, 1'700'000'000);
        ASSERT_EQ(std::filesystem::file_size(take.file) == size, c.same_size);
        doc.reload_if_changed();
        EXPECT_EQ(doc.project.peek(), theirs);
    }
}

// A file dated ahead of the clock (the clock set back, or a take from a computer whose clock
// runs ahead) is read no more once the window has it: a later write stamps the present, so its
// time can't hide one.
TEST(DocReload, AFileDatedAheadIsNotReadAgain) {
    Take take;
    set_time(take.file, seconds_from_now(std::chrono::hours(1)));
    Doc doc = take.open();
    Opens opens(take.file);
    for (int i = 0; i < 5; ++i) doc.reload_if_changed();
    EXPECT_EQ(opens.count(), 0u);
    EXPECT_EQ(doc.reads.peek(), 0u);
    // Written now: read.
    Project theirs = doc.project.peek();
    theirs.speed = 2;
    ASSERT_TRUE(theirs.save(take.file));
    opens.count();
    doc.reload_if_changed();
    EXPECT_EQ(doc.project.peek(), theirs);
}

// The window's own saves are never parsed again: not by the poll while their time is recent, nor
// by the next save looking for another writer's.
TEST(DocReload, TheWindowsOwnSaveIsNotParsedAgain) {
    Take take;
    Doc doc = take.open();
    doc.change([](Project& p) { p.speed = 1.5; });
    doc.reload_if_changed();
    doc.reload_if_changed();
    doc.change([](Project& p) { p.speed = 1.25; });
    doc.reload_if_changed();
    EXPECT_EQ(doc.reads.peek(), 0u);
    EXPECT_EQ(Project::load(take.file)->speed, 1.25);
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 2u);
}

// Another writer rewrites the file in place within the tick of the window's save, to the same
// size: time, size and file are all as the window left them, and the bytes tell.
TEST(DocReload, ARewriteInPlaceWithinTheSameTickIsTakenIn) {
    Take take;
    Doc doc = take.open();
    doc.change([](Project& p) { p.speed = 1.5; });
    const auto seen = *doc.seen.peek().file;
    Project theirs = doc.project.peek();
    theirs.style.padding = 0.07f;
    const std::filesystem::path elsewhere = take.folder / "theirs.json";
    ASSERT_TRUE(theirs.save(elsewhere));
    const std::string text = test_support::read_text(elsewhere);
    ASSERT_EQ(text.size(), seen.size);
    {
        std::FILE* f = std::fopen(take.file.c_str(), "r+b");
        ASSERT_TRUE(f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    std::filesystem::last_write_time(take.file, seen.time);
    ASSERT_EQ(quillora::editor::identity_of(take.file), seen);
    doc.reload_if_changed();
    EXPECT_EQ(doc.project.peek(), theirs);
}

// A save that fails keeps no edit on screen that the file doesn't hold, and records no undo step;
// its message stays until a later save works.
TEST(DocSave, AFailedSaveKeepsNoStepAndIsShownUntilALaterOneWorks) {
    auto take = std::make_unique<Take>();
    Doc doc = take->open();
    const Project first = doc.project.peek();
    const auto folder = take->folder.path;
    std::filesystem::remove_all(folder);
    doc.change([](Project& p) { p.speed = 2; });
    ASSERT_TRUE(doc.error.peek());
    const std::string message = *doc.error.peek();
    EXPECT_TRUE(message.starts_with("Can't save the project: ")) << message;
    EXPECT_GT(message.size(), std::string("Can't save the project: ").size());
    EXPECT_TRUE(doc.history.peek().undo_stack.empty());
    EXPECT_EQ(doc.project.peek(), first);
    std::filesystem::create_directories(folder);
    doc.change([](Project& p) { p.speed = 3; });
    EXPECT_EQ(Project::load(folder / "project.json")->speed, 3);
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u);
    EXPECT_FALSE(doc.error.peek()) << *doc.error.peek();
}

// An edit whose document would be more than the reader takes is refused as a failed save: the
// file, the screen and the undo history stay as they were, and the message line says why. An
// undo whose save fails keeps its step for a later try.
TEST(DocSave, AnEditPastWhatCanBeReadBackIsRefusedWithoutAStep) {
    Take take;
    Doc doc = take.open();
    doc.change([](Project& p) { p.speed = 2; });
    const Project saved = doc.project.peek();
    const auto file_before = file_state(take.file);
    using quillora_core::project::max_document_bytes;
    doc.change([](Project& p) { p.style.background = quillora_core::project::Color{std::string(max_document_bytes, 'a')}; });
    EXPECT_EQ(doc.error.peek(),
              "Can't save the project: the document would be larger than 64 MiB, more than can be opened again");
    EXPECT_EQ(file_state(take.file), file_before);
    EXPECT_EQ(doc.project.peek(), saved);
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u);

    const auto folder = take.folder.path;
    const std::string text = test_support::read_text(take.file);
    std::filesystem::remove_all(folder);
    doc.undo();
    EXPECT_TRUE(doc.error.peek());
    EXPECT_EQ(doc.project.peek(), saved);
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u);
    EXPECT_TRUE(doc.history.peek().redo_stack.empty());
    std::filesystem::create_directories(folder);
    test_support::write_text(take.file, text);
    doc.undo();
    EXPECT_EQ(Project::load(take.file)->speed, 1);
    EXPECT_FALSE(doc.error.peek()) << *doc.error.peek();
}

// Another writer (the tool server) saved masks since the editor last looked: the editor's own
// change is laid over them, the file keeps both, and the editor shows both.
TEST(DocSave, AnotherWritersChangesSavedMeanwhileStay) {
    Take take;
    Doc doc = take.open();
    Project theirs = doc.project.peek();
    theirs.masks.push_back({1, 2, 0.1f, 0.1f, 0.2f, 0.2f});
    ASSERT_TRUE(theirs.save(take.file));
    set_time(take.file, 1'700'000'300);
    doc.change([](Project& p) { p.style.padding = 0.2f; });
    auto saved = Project::load(take.file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->masks, theirs.masks);
    EXPECT_EQ(saved->style.padding, 0.2f);
    EXPECT_EQ(doc.project.peek(), *saved);
}

namespace {

const std::string not_applied =
    "Your change was not applied: together with what another program saved to this take, nothing of the "
    "video would remain.";

// Another writer's save of the take, seen by its own modification time.
void their_save(const Take& take, const Project& theirs, long seconds) {
    ASSERT_TRUE(theirs.save(take.file));
    set_time(take.file, seconds);
}

quillora_core::mask::Mask their_mask() { return {1, 2, 0.1f, 0.1f, 0.2f, 0.2f}; }

}  // namespace

// An assistant's hidden area arrives before the window's next save: undo takes back only the
// window's padding and redo makes it again; the hidden area stays on disk throughout.
TEST(DocUndo, TakesBackOnlyTheWindowsOwnStepOverAnotherWritersChange) {
    Take take;
    Doc doc = take.open();
    const Project first = doc.project.peek();
    doc.change([](Project& p) { p.zooms.pop_back(); });  // an earlier step of the window's own
    Project theirs = doc.project.peek();
    theirs.masks.push_back(their_mask());
    their_save(take, theirs, 1'700'000'400);
    set_padding(doc, 0.2f);
    doc.settle();  // merged: the padding over their hidden area

    struct Want { const char* after; size_t zooms; float padding; } steps[] = {
        {"undo of the padding", 1, 0.06f},
        {"undo of the zoom", 2, 0.06f},
        {"redo of the zoom", 1, 0.06f},
        {"redo of the padding", 1, 0.2f},
    };
    int i = 0;
    for (const auto& want : steps) {
        (i++ < 2 ? doc.undo() : doc.redo());
        auto saved = Project::load(take.file);
        ASSERT_TRUE(saved) << want.after;
        EXPECT_EQ(saved->masks, theirs.masks) << want.after;
        EXPECT_EQ(saved->zooms.size(), want.zooms) << want.after;
        EXPECT_EQ(saved->style.padding, want.padding) << want.after;
        EXPECT_EQ(doc.project.peek(), *saved) << want.after;
    }
    EXPECT_EQ(doc.project.peek().zooms, std::vector{first.zooms[0]});
    EXPECT_FALSE(doc.error.peek());
}

// Settings both writers changed keep the other writer's value and the message line names them;
// the window's other settings are saved beside theirs. The next edit that goes through alone
// takes the message away. A change that gave way entirely makes no step; an undo of a step whose
// area another writer changed since keeps theirs.
TEST(DocSave, SettingsBothChangedKeepTheirsAndSaySo) {
    Take take;
    Doc doc = take.open();
    Project theirs = doc.project.peek();
    theirs.style.padding = 0.2f;
    theirs.style.radius = 0.03f;
    theirs.style.cursor_scale = 2;
    their_save(take, theirs, 1'700'000'300);
    doc.change([](Project& p) {
        p.style.padding = 0.1f;
        p.style.radius = 0.02f;
        p.speed = 2;
    });
    auto saved = Project::load(take.file);
    ASSERT_TRUE(saved);
    Project want = theirs;
    want.speed = 2;
    EXPECT_EQ(*saved, want);
    EXPECT_EQ(doc.project.peek(), want);
    EXPECT_EQ(doc.error.peek(), "Your change to the padding and the corner radius was not applied: another program "
                                "changed them in this take at the same time.");
    doc.change([](Project& p) { p.style.shadow = false; });
    EXPECT_FALSE(doc.error.peek()) << *doc.error.peek();

    doc.change([](Project& p) { p.masks.push_back(their_mask()); });
    Project resized = *Project::load(take.file);
    resized.masks[0].set_rect(resized.masks[0].x, resized.masks[0].y, 0.5f, 0.5f);
    their_save(take, resized, 1'700'000'400);
    const size_t steps = doc.history.peek().undo_stack.size();
    doc.change([](Project& p) { p.masks[0].set_rect(0.6f, 0.6f, p.masks[0].w, p.masks[0].h); });
    EXPECT_EQ(Project::load(take.file)->masks, resized.masks);
    EXPECT_EQ(doc.error.peek(), "Your change to a hidden area was not applied: another program changed it in this "
                                "take at the same time.");
    EXPECT_EQ(doc.history.peek().undo_stack.size(), steps) << "a move that gave way entirely is no step";
    doc.undo();  // the area's addition: the other writer's change of it outlives it, and the window says so
    EXPECT_EQ(Project::load(take.file)->masks, resized.masks);
    EXPECT_EQ(doc.error.peek(), "Your change to a hidden area was not applied: another program changed it in this "
                                "take at the same time.");
}

// The other writer saves between the window's step and its undo: the undo is laid over their save.
TEST(DocUndo, AnUndoSavesThroughTheSameMergeAsAnEdit) {
    Take take;
    Doc doc = take.open();
    doc.change([](Project& p) { p.speed = 2; });
    Project theirs = doc.project.peek();
    theirs.masks.push_back(their_mask());
    their_save(take, theirs, 1'700'000'500);
    doc.undo();
    auto saved = Project::load(take.file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->speed, 1);
    EXPECT_EQ(saved->masks, theirs.masks);
    doc.redo();
    saved = Project::load(take.file);
    EXPECT_EQ(saved->speed, 2);
    EXPECT_EQ(saved->masks, theirs.masks);
}

// An outside change taken in by the two-second check is a step of its own, and undo takes it back.
TEST(DocUndo, AnOutsideChangeTakenInIsItsOwnStep) {
    Take take;
    Doc doc = take.open();
    doc.change([](Project& p) { p.speed = 2; });
    Project theirs = doc.project.peek();
    theirs.masks.push_back(their_mask());
    their_save(take, theirs, 1'700'000'600);
    doc.reload_if_changed();
    doc.undo();
    EXPECT_TRUE(Project::load(take.file)->masks.empty());
    EXPECT_EQ(Project::load(take.file)->speed, 2);
    doc.undo();
    EXPECT_EQ(*Project::load(take.file), sample_project());
}

// Both writers added a hidden area and a zoom since the window last looked: the file keeps all of
// them, and undo takes back only the window's (redo makes them again), whatever the order.
TEST(DocSave, BothWritersItemsStayAndUndoTakesBackOnlyTheWindows) {
    Take take;
    Doc doc = take.open();
    const Project first = doc.project.peek();
    const quillora_core::mask::Mask ours_mask{5, 6, 0.5f, 0.5f, 0.1f, 0.1f};
    const quillora_core::zoom::Zoom ours_zoom{50, 52, 2, 0.5f, 0.5f}, theirs_zoom{40, 42, 2, 0.5f, 0.5f};
    Project theirs = first;
    theirs.masks.push_back(their_mask());
    theirs.zooms.push_back(theirs_zoom);
    their_save(take, theirs, 1'700'000'450);
    doc.change([&](Project& p) {
        p.masks.push_back(ours_mask);
        p.zooms.push_back(ours_zoom);
    });

    auto both = first;
    both.masks = {their_mask(), ours_mask};
    both.zooms = {first.zooms[0], first.zooms[1], theirs_zoom, ours_zoom};
    auto saved_and_shown = [&](const Project& want, const char* after) {
        EXPECT_EQ(Project::load(take.file), want) << after;
        EXPECT_EQ(doc.project.peek(), want) << after;
    };
    saved_and_shown(both, "the save");
    doc.undo();
    saved_and_shown(theirs, "undo");
    doc.redo();
    saved_and_shown(both, "redo");
    EXPECT_FALSE(doc.error.peek());
}

// The window's zoom or song would overlap one the other writer saved meanwhile: their file stays
// byte for byte, the window shows it, no step is recorded, and the message line says so.
TEST(DocSave, ZoomsOrSongsThatWouldOverlapKeepTheirFileAndSaySo) {
    using quillora_core::music::Music;
    struct Case {
        const char* name;
        void (*theirs)(Project&);
        void (*ours)(Project&);
        const char* message;
    } cases[] = {
        {"zooms", [](Project& p) { p.zooms.push_back({30, 33, 2, 0.5f, 0.5f}); },
         [](Project& p) { p.zooms.push_back({32, 35, 2, 0.5f, 0.5f}); },
         "Your change was not applied: it would overlap a zoom that another program saved to this take."},
        {"songs", [](Project& p) { p.music.push_back(Music{"music-1.mp3", "One", 10, 30, 0, 0.3f, 1}); },
         [](Project& p) { p.music.push_back(Music{"music-2.mp3", "Two", 25, 40, 0, 0.3f, 1}); },
         "Your change was not applied: it would overlap a song that another program saved to this take."},
    };
    for (const auto& c : cases) {
        Take take;
        Doc doc = take.open();
        Project theirs = doc.project.peek();
        c.theirs(theirs);
        their_save(take, theirs, 1'700'000'460);
        const auto written = file_state(take.file);
        doc.change(c.ours);
        EXPECT_EQ(file_state(take.file), written) << c.name;
        EXPECT_EQ(doc.project.peek(), theirs) << c.name;
        EXPECT_EQ(doc.error.peek(), c.message) << c.name;
        EXPECT_TRUE(doc.history.peek().undo_stack.empty()) << c.name;
    }
}

// The window moved a zoom, then the other writer put a zoom where it was: undoing the move would
// make the two overlap, so it is refused, their file stays and the step can still be undone later.
TEST(DocUndo, AnUndoThatWouldOverlapTheirZoomIsRefusedAndStays) {
    Take take;
    Doc doc = take.open();
    doc.change([](Project& p) { quillora_core::zoom::set_bounds(p.zooms, 1, 30, 33, p.duration); });
    Project theirs = doc.project.peek();
    theirs.zooms.insert(theirs.zooms.begin() + 1, {20, 24, 2, 0.5f, 0.5f});
    their_save(take, theirs, 1'700'000'470);
    const auto written = file_state(take.file);
    doc.undo();
    EXPECT_EQ(file_state(take.file), written);
    EXPECT_EQ(doc.project.peek(), theirs);
    EXPECT_EQ(doc.error.peek(),
              "Your change was not applied: it would overlap a zoom that another program saved to this take.");
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u);
}

namespace {

// A 60 s take split at 30 s: the window and the other writer each hide one half.
struct Halves {
    Project base = [] {
        Project p = sample_project();
        p.splits = {30};
        return p;
    }();
    Project removed_first() const {
        Project p = base;
        p.removed = {{0, 30}};
        return p;
    }
    Project cut_second(Project p) const {
        p.blanks = quillora_core::blanks::BlankParams{};
        p.cuts = {{30, 60, false}};
        return p;
    }
};

}  // namespace

// The window removes the first half while the other writer cut the second half as a pause: their
// file stays byte for byte, the window shows it, the person is told, and no step is recorded.
TEST(DocSave, AMergeThatLeavesNothingKeepsTheirFileAndSaysSo) {
    Halves h;
    for (bool removing_ours : {true, false}) {
        Take take(h.base);
        Doc doc = take.open();
        doc.change([](Project& p) { p.speed = 1.5; });  // a step that undo can still take back
        Project theirs = removing_ours ? h.cut_second(doc.project.peek()) : [&] {
            Project p = doc.project.peek();
            p.removed = {{0, 30}};
            return p;
        }();
        their_save(take, theirs, 1'700'000'700);
        const auto written = file_state(take.file);
        doc.change([&](Project& p) {
            if (removing_ours) p.removed = {{0, 30}};
            else p = h.cut_second(p);
        });
        EXPECT_EQ(file_state(take.file), written) << removing_ours;
        EXPECT_EQ(doc.project.peek(), theirs) << removing_ours;
        EXPECT_EQ(doc.error.peek(), not_applied) << removing_ours;
        EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u) << removing_ours;
        doc.undo();  // the speed, and their change stays
        auto saved = Project::load(take.file);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->speed, 1);
        EXPECT_FALSE(saved->nothing_remains());
        EXPECT_EQ(saved->removed, theirs.removed);
        EXPECT_EQ(saved->cuts, theirs.cuts);
    }
}

// An undo that would bring back removed clips over the other writer's cut pauses is refused the
// same way, whether their change came in with the window's last save or was saved just now; the
// step stays to be undone and the file keeps their version.
TEST(DocUndo, AnUndoThatWouldLeaveNothingIsRefusedAndStays) {
    Halves h;
    for (bool saved_meanwhile : {false, true}) {
        Take take(h.removed_first());
        Doc doc = take.open();
        doc.change([](Project& p) { p.removed.clear(); });  // the window restores the first half
        Project theirs = h.cut_second(doc.project.peek());
        their_save(take, theirs, 1'700'000'800);
        if (!saved_meanwhile) doc.change([](Project& p) { p.speed = 2; });  // merged with their cut
        const auto steps = doc.history.peek().undo_stack.size();
        const auto written = file_state(take.file);
        if (!saved_meanwhile) doc.undo();  // the speed: fine
        doc.undo();                         // the restored half: refused
        EXPECT_EQ(doc.error.peek(), not_applied) << saved_meanwhile;
        auto saved = Project::load(take.file);
        ASSERT_TRUE(saved);
        EXPECT_FALSE(saved->nothing_remains()) << saved_meanwhile;
        EXPECT_EQ(saved->cuts, theirs.cuts) << saved_meanwhile;
        EXPECT_TRUE(saved->removed.empty()) << saved_meanwhile;
        EXPECT_EQ(doc.project.peek(), *saved) << saved_meanwhile;
        EXPECT_EQ(doc.history.peek().undo_stack.size(), steps - (saved_meanwhile ? 0 : 1)) << saved_meanwhile;
        if (saved_meanwhile) {
            EXPECT_EQ(file_state(take.file), written);
            EXPECT_EQ(doc.project.peek(), theirs);
        } else {
            EXPECT_EQ(doc.project.peek().speed, 1);
        }
    }
}

// A gesture whose release the screen never heard is saved once no live edit came for a whole
// poll; one that goes on is not cut short.
TEST(Doc, AStillGestureIsSettledByThePoll) {
    Take take;
    Doc doc = take.open();
    set_padding(doc, 0.2f);
    doc.settle_if_still();  // the edit came since the last look
    set_padding(doc, 0.25f);
    doc.settle_if_still();
    EXPECT_TRUE(doc.pending.peek());
    EXPECT_NE(Project::load(take.file)->style.padding, 0.25f);
    doc.settle_if_still();
    EXPECT_FALSE(doc.pending.peek());
    EXPECT_EQ(Project::load(take.file)->style.padding, 0.25f);
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u);
    doc.settle_if_still();  // nothing under way: nothing more
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u);
}

// Another writer saves within the same tick of the file system's clock as the window did, so the
// file's modification time is the one the window saw after its own save: the window still takes
// the change in.
TEST(Doc, ASaveSharingTheWindowsModificationTimeIsTakenIn) {
    Take take;
    Doc doc = take.open();
    doc.change([](Project& p) { p.speed = 1.5; });
    const auto seen = doc.seen.peek().file->time;
    Project theirs = *Project::load(take.file);
    theirs.style.padding = 0.11f;
    ASSERT_TRUE(theirs.save(take.file));
    std::filesystem::last_write_time(take.file, seen);
    doc.reload_if_changed();
    EXPECT_EQ(doc.project.peek(), theirs);
    EXPECT_EQ(doc.on_disk.peek(), theirs);
}
