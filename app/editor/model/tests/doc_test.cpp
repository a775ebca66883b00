#include <gtest/gtest.h>

#include "app/editor/model/doc.h"
#include "app/editor/tests/take_fixture.h"
#include "desktop_kit/library/store.h"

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
    EXPECT_EQ(doc.history.peek().undo_stack.back(), first);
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
    EXPECT_EQ(doc.modified.peek(), desktop_kit::library::modified(take.file));
}

TEST(DocReload, ABrokenFileIsIgnoredUntilItsTimeChanges) {
    Take take;
    Doc doc = take.open();
    const Project mine = doc.project.peek();
    test_support::write_text(take.file, "{\"duration\": ");
    set_time(take.file, 1'700'000'200);
    doc.reload_if_changed();
    EXPECT_EQ(doc.project.peek(), mine);
    EXPECT_FALSE(doc.error.peek());  // no message
    // Mended in place but with the same time: not read again.
    Project theirs = mine;
    theirs.speed = 2;
    ASSERT_TRUE(theirs.save(take.file));
    set_time(take.file, 1'700'000'200);
    doc.reload_if_changed();
    EXPECT_EQ(doc.project.peek(), mine);
    set_time(take.file, 1'700'000'201);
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

TEST(DocSave, AFailedSaveIsShownAndStaysAfterALaterGoodOne) {
    auto take = std::make_unique<Take>();
    Doc doc = take->open();
    const auto folder = take->folder.path;
    std::filesystem::remove_all(folder);
    doc.change([](Project& p) { p.speed = 2; });
    ASSERT_TRUE(doc.error.peek());
    const std::string message = *doc.error.peek();
    EXPECT_TRUE(message.starts_with("Can't save the project: ")) << message;
    EXPECT_GT(message.size(), std::string("Can't save the project: ").size());
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u);  // the edit stays
    EXPECT_FALSE(doc.modified.peek());
    std::filesystem::create_directories(folder);
    doc.change([](Project& p) { p.speed = 3; });
    EXPECT_EQ(Project::load(folder / "project.json")->speed, 3);
    EXPECT_EQ(doc.error.peek(), message);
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
