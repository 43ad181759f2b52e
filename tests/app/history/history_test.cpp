/*
 * Checks the undo history with documents that differ only in next_id, so the snapshot a step lands
 * on can be read from one number. The fixture clears the history at state 0, and each edit is
 * followed by commit, as a frame would end. Undo and redo steps are then checked against next_id
 * and the sizes of both stacks.
 */
#include <gtest/gtest.h>

#include "history/history.h"
#include "scene/equality.h"
#include "scene/factories.h"

namespace kvx {
namespace {

// Documents told apart by next_id: state k has next_id k.
Document state(NodeId k) {
  Document d;
  d.next_id = k;
  return d;
}

class HistoryTest : public ::testing::Test {
 protected:
  History h;
  Document doc = state(0);
  void SetUp() override { h.clear(doc); }
  // An edit followed by the frame's commit.
  void edit_and_commit(NodeId k) {
    doc = state(k);
    h.commit(doc);
  }
};

TEST_F(HistoryTest, CommitsKeepTheLastLimitSteps) {
  // Only the last 256 commits stay undoable, so undo holds the states before commits 45 to 300.
  // After 256 undos that is state 300 − 256 = 44, and one redo gives state 45.
  for (NodeId k = 1; k <= 300; ++k) edit_and_commit(k);
  EXPECT_EQ(h.undo.size(), 256u);
  for (int i = 0; i < 256; ++i) h.undo_step(doc);
  EXPECT_EQ(doc.next_id, 44u);
  h.undo_step(doc);  // nothing left
  EXPECT_EQ(doc.next_id, 44u);
  EXPECT_EQ(h.redo.size(), 256u);
  h.redo_step(doc);
  EXPECT_EQ(doc.next_id, 45u);
}

TEST_F(HistoryTest, UndoDropsAnUncommittedEditFirstAndRedoBringsItBack) {
  edit_and_commit(1);
  edit_and_commit(2);
  // This edit is not committed, so the first undo only restores the last commit (state 2) and pops
  // nothing.
  doc = state(77);  // slider still dragging
  h.undo_step(doc);
  EXPECT_EQ(doc.next_id, 2u);
  EXPECT_EQ(h.undo.size(), 2u);
  // The dropped edit went onto redo, so redo brings back state 77, which becomes the current
  // state.
  h.redo_step(doc);
  EXPECT_EQ(doc.next_id, 77u);
  EXPECT_TRUE(document_eq(doc, h.current));
}

TEST_F(HistoryTest, RedoDiscardsAnUncommittedEdit) {
  edit_and_commit(1);
  edit_and_commit(2);
  h.undo_step(doc);
  doc = state(50);
  // Redo replaces the uncommitted state 50 with the undone commit, state 2.
  h.redo_step(doc);
  EXPECT_EQ(doc.next_id, 2u);
}

TEST_F(HistoryTest, RedoMayGrowUndoPastTheLimitAndTheNextCommitTrimsOne) {
  for (NodeId k = 1; k <= 256; ++k) edit_and_commit(k);
  ASSERT_EQ(h.undo.size(), 256u);
  doc = state(999);
  h.undo_step(doc);  // only drops the uncommitted edit
  EXPECT_EQ(h.undo.size(), 256u);
  // Redo pushes the current state onto undo without trimming, which leaves 257 entries.
  h.redo_step(doc);
  EXPECT_EQ(h.undo.size(), 257u);
  EXPECT_EQ(doc.next_id, 999u);
  // The next commit trims the front, so undo[1] becomes the oldest entry.
  Document oldest_kept = h.undo[1];
  edit_and_commit(1000);
  EXPECT_EQ(h.undo.size(), 257u);  // one pushed, one removed
  EXPECT_TRUE(document_eq(h.undo.front(), oldest_kept));
}

TEST_F(HistoryTest, CommitEmptiesRedoAndClearEmptiesBoth) {
  edit_and_commit(1);
  edit_and_commit(2);
  h.undo_step(doc);
  ASSERT_EQ(h.redo.size(), 1u);
  edit_and_commit(3);
  EXPECT_TRUE(h.redo.empty());
  h.undo_step(doc);
  h.clear(doc);
  EXPECT_TRUE(h.undo.empty());
  EXPECT_TRUE(h.redo.empty());
  Document before = doc;
  h.undo_step(doc);
  h.redo_step(doc);
  EXPECT_TRUE(document_eq(doc, before));
}

TEST_F(HistoryTest, SnapshotsAreIndependentDeepCopies) {
  doc = default_scene();
  h.commit(doc);
  doc.nodes[0].children()->at(0).name = "Changed";
  EXPECT_EQ(h.current.nodes[0].children()->at(0).name, "Body");
  h.undo_step(doc);  // drops the uncommitted rename
  EXPECT_EQ(doc.nodes[0].children()->at(0).name, "Body");
  h.undo_step(doc);
  EXPECT_TRUE(doc.nodes.empty());
}

}  // namespace
}  // namespace kvx
