#include <gtest/gtest.h>

#include "core/history.h"
#include "core/project.h"

using quillora_core::history::History;
using quillora_core::project::Project;

namespace {
Project doc(int n) {
    Project p;
    p.duration = n;
    return p;
}
}  // namespace

TEST(History, KeepsTheNewest200Steps) {
    History<Project> h;
    for (int i = 1; i <= 201; ++i) h.record(doc(i));
    Project current = doc(202);
    for (int want = 201; want >= 2; --want) {
        auto back = h.undo(current);
        ASSERT_TRUE(back) << want;
        EXPECT_EQ(back->duration, want);
        current = *back;
    }
    EXPECT_FALSE(h.undo(current));  // d1 is gone
}

TEST(History, UndoRedoAndANewEditForgetsRedo) {
    History<Project> h;
    EXPECT_FALSE(h.undo(doc(1)));
    EXPECT_FALSE(h.redo(doc(1)));
    EXPECT_TRUE(h.undo_stack.empty() && h.redo_stack.empty());

    h.record(doc(1));
    auto back = h.undo(doc(2));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->duration, 1);
    auto forward = h.redo(*back);
    ASSERT_TRUE(forward);
    EXPECT_EQ(*forward, doc(2));  // exactly what was handed to undo

    h.undo(*forward);
    h.record(doc(3));
    EXPECT_FALSE(h.redo(doc(4)));
}

TEST(History, UndoThenRedoAtTheCapKeepsTheCounts) {
    History<Project> h;
    for (int i = 0; i < 200; ++i) h.record(doc(i));
    auto back = h.undo(doc(200));
    h.redo(*back);
    EXPECT_EQ(h.undo_stack.size(), 200u);
    EXPECT_EQ(h.redo_stack.size(), 0u);
}
