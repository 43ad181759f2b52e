/*
 * Tests the steps the shell runs once per frame: committing an undo step, the timed autosave, and
 * the window title. The fixture starts from the default scene, which is both the saved copy and
 * the history baseline, and sets the last autosave check to the fake clock, so intervals are
 * counted from the start of each test.
 */
#include <stdlib.h>

#include <fstream>

#include "io/project.h"
#include "scene/equality.h"
#include "shell_fixture.h"
#include "support/temp_dir.h"

namespace kvx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FrameStepsTest : public ShellTest {
 protected:
  TempDir dir;
  void SetUp() override {
    ShellTest::SetUp();
    app.document = default_scene();
    // The saved copy and the history baseline are both taken from the same document, so each test
    // begins with nothing changed and nothing to undo.
    app.saved_document = clone_document(app.document);
    app.history.clear(app.document);
    app.last_autosave_check = clock.t;
  }
};

TEST_F(FrameStepsTest, UndoStepOnlyWhenQuietAndChanged) {
  // Even when quiet, an unchanged document adds no undo step.
  commit_undo_step(app, true);
  EXPECT_TRUE(app.history.undo.empty());
  app.document.nodes[0].name = "dragging";
  commit_undo_step(app, false);  // a slider is still held
  EXPECT_TRUE(app.history.undo.empty());
  commit_undo_step(app, true);
  EXPECT_EQ(app.history.undo.size(), 1u);
  EXPECT_TRUE(document_eq(app.history.current, app.document));
}

TEST_F(FrameStepsTest, AutosaveAtMostEveryNinetySecondsAndOnlyWhenChanged) {
  app.project_path = dir / "box.kvx";
  fs::path autosave = dir / "box.autosave.kvx";
  clock.advance(100s);
  // After 100 seconds, the first change still waits another full 90 seconds: 89 seconds write
  // nothing and the 90th writes.
  autosave_check(app);  // unchanged document: nothing written, the interval restarts
  EXPECT_FALSE(fs::exists(autosave));
  EXPECT_EQ(app.last_autosave_check, clock.t);

  app.document.nodes[0].name = "changed";
  clock.advance(89s);
  autosave_check(app);
  EXPECT_FALSE(fs::exists(autosave));
  clock.advance(1s);
  autosave_check(app);
  ASSERT_TRUE(fs::exists(autosave));
  EXPECT_EQ(load_project(autosave)->nodes[0].name, "changed");
  ASSERT_TRUE(app.last_autosaved);

  fs::remove(autosave);
  clock.advance(90s);
  // The document is compared with the last autosaved copy, not the saved one, so an unchanged edit
  // is not written twice.
  autosave_check(app);  // equal to the last autosaved copy: not written again
  EXPECT_FALSE(fs::exists(autosave));

  // Untitled: the shared file in Documents, its folders created.
  app.project_path.reset();
  app.document.nodes[0].name = "again";
  clock.advance(90s);
  autosave_check(app);
  // An untitled document goes to one shared file under XDG_DOCUMENTS_DIR.
  const fs::path untitled = fs::path(getenv("XDG_DOCUMENTS_DIR")) / "Kestrova/Autosave/Untitled.autosave.kvx";
  EXPECT_TRUE(fs::exists(untitled));
  fs::remove(untitled);  // the next tests of this run start without it
  // A clock reading earlier than the last check does nothing.
  app.last_autosave_check = clock.t + 1h;
  app.document.nodes[0].name = "later";
  autosave_check(app);
  EXPECT_EQ(app.last_autosave_check, clock.t + 1h);
  EXPECT_FALSE(fs::exists(untitled));
}

TEST_F(FrameStepsTest, AutosaveFailureIsSilent) {
  app.project_path = dir / "missing" / "x.kvx";
  // A plain file where the folder should be makes the write fail, and no status message is shown.
  std::ofstream(dir / "missing") << "a file where a folder should be";
  app.document.nodes[0].name = "changed";
  clock.advance(90s);
  autosave_check(app);
  EXPECT_FALSE(app.last_autosaved);
  EXPECT_FALSE(app.status);
}

TEST_F(FrameStepsTest, WindowTitle) {
  // The title is the file name or "Untitled", then a bullet while the document differs from the
  // saved copy, then a dash and the program name.
  EXPECT_EQ(window_title_text(app), "Untitled \u2014 Kestrova");
  app.document.nodes[0].name = "x";
  EXPECT_EQ(window_title_text(app), "Untitled \u2022 \u2014 Kestrova");
  app.project_path = "/w/gear.kvx";
  app.saved_document = clone_document(app.document);
  EXPECT_EQ(window_title_text(app), "gear.kvx \u2014 Kestrova");
}

}  // namespace
}  // namespace kvx::test
