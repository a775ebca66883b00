/*
 * Checks undo history as two stacks: record pushes onto undo_stack, undo moves its last step to
 * redo_stack, redo moves it back, and a new step empties the redo side.
 */
#include <gtest/gtest.h>

#include "core/history.h"

using quillora_core::history::History;

TEST(History, KeepsTheNewest200Steps) {
    History<int> h;
    // One step over the cap: step 1 falls out, so undo runs from 201 down to 2 and then fails.
    for (int i = 1; i <= 201; ++i) h.record(i);
    for (int want = 201; want >= 2; --want) {
        ASSERT_FALSE(h.undo_stack.empty()) << want;
        EXPECT_EQ(h.undo_stack.back(), want);
        EXPECT_TRUE(h.undo());
    }
    EXPECT_FALSE(h.undo());  // step 1 is gone
}

TEST(History, UndoRedoAndANewStepForgetsRedo) {
    History<int> h;
    EXPECT_FALSE(h.undo());
    EXPECT_FALSE(h.redo());
    EXPECT_TRUE(h.undo_stack.empty() && h.redo_stack.empty());

    h.record(1);
    h.record(2);
    EXPECT_TRUE(h.undo());
    EXPECT_EQ(h.redo_stack, std::vector<int>{2});
    EXPECT_EQ(h.undo_stack, std::vector<int>{1});
    EXPECT_TRUE(h.redo());  // the same step, made again
    EXPECT_EQ(h.undo_stack, (std::vector<int>{1, 2}));
    EXPECT_TRUE(h.redo_stack.empty());

    h.undo();
    h.record(3);
    EXPECT_FALSE(h.redo());
    EXPECT_EQ(h.undo_stack, (std::vector<int>{1, 3}));
}

TEST(History, UndoThenRedoAtTheCapKeepsTheCounts) {
    History<int> h;
    for (int i = 0; i < 200; ++i) h.record(i);
    // At the full 200 steps, redo pushes back without costing the oldest one.
    h.undo();
    h.redo();
    EXPECT_EQ(h.undo_stack.size(), 200u);
    EXPECT_EQ(h.redo_stack.size(), 0u);
}
