// Step 4 of the frame: the background jobs' messages reach the application.
#include <gtest/gtest.h>

#include "app/driver/driver_fixture.h"

namespace kvx {
namespace {

using test::DriverTest;

ExportSummary summary(uint64_t open_edges) {
  ExportSummary s;
  s.path = "/out/part.stl";
  s.triangles = 1204;
  s.vertices = 604;
  s.open_edges = open_edges;
  s.seconds = 1.26f;
  s.size = {40.0f, 40.0f, 24.26f};
  return s;
}

class JobResultsTest : public DriverTest {
 protected:
  // Starts a pretend export and returns the job's sending end.
  Sender<ExportResult> start_export() {
    auto ch = make_channel<ExportResult>();
    app->export_job = RunningExport{std::move(ch.receiver), clock.t, std::make_shared<MeshProgress>()};
    app->show_export = true;
    return std::move(ch.sender);
  }
  Sender<UpdateMessage> start_update(bool install) {
    auto ch = make_channel<UpdateMessage>();
    app->updater.receiver = std::move(ch.receiver);
    (install ? app->updater.installing : app->updater.checking) = true;
    return std::move(ch.sender);
  }
  std::string status() const { return app->status ? app->status->text : "<none>"; }
  bool is_error() const { return app->status && app->status->is_error; }
};

TEST_F(JobResultsTest, ExportStatusTexts) {
  EXPECT_EQ(export_status_text(summary(0)),
            "Exported /out/part.stl – 1204 triangles, 40.0×40.0×24.3 mm, watertight, 1.3 s");
  EXPECT_EQ(export_status_text(summary(1)),
            "Exported /out/part.stl – 1204 triangles, 40.0×40.0×24.3 mm, NOT watertight, 1.3 s");
}

TEST_F(JobResultsTest, SuccessfulExportClosesTheWindowInTheNextFrame) {
  Sender<ExportResult> tx = start_export();
  frame();  // still running: nothing changes
  EXPECT_TRUE(app->export_job);
  EXPECT_TRUE(app->show_export);
  EXPECT_FALSE(app->status);

  ASSERT_TRUE(tx.send(summary(0)));
  frame();
  EXPECT_FALSE(app->export_job);
  EXPECT_FALSE(app->show_export);
  EXPECT_EQ(status(), export_status_text(summary(0)));
  EXPECT_FALSE(is_error());
  EXPECT_EQ(app->status->set_at, clock.t);
}

TEST_F(JobResultsTest, FailedOrVanishedExportKeepsTheWindowOpen) {
  struct Case {
    const char* what;
    bool send;
    const char* expected;
  } cases[] = {
      {"cancelled", true, "Export failed: cancelled"},
      {"the thread ended without a result", false, "Export failed: export job ended unexpectedly"},
  };
  for (const auto& c : cases) {
    {
      Sender<ExportResult> tx = start_export();
      if (c.send) {
        ASSERT_TRUE(tx.send(std::string("cancelled")));
      }
    }  // the job's end drops its sending end
    poll_export(*app);
    EXPECT_FALSE(app->export_job) << c.what;
    EXPECT_TRUE(app->show_export) << c.what;
    EXPECT_EQ(status(), c.expected) << c.what;
    EXPECT_TRUE(is_error()) << c.what;
  }
}

TEST_F(JobResultsTest, UpdateCheckResults) {
  Sender<UpdateMessage> tx = start_update(false);
  poll_updater(*app);
  EXPECT_TRUE(app->updater.checking);
  app->updater.last_error = "old";
  ASSERT_TRUE(tx.send(UpdateMessage{UpdateMessage::Checked{UpdateManifest{"2.0.0", "", "", {}}}}));
  poll_updater(*app);
  EXPECT_FALSE(app->updater.receiver);
  EXPECT_FALSE(app->updater.checking);
  ASSERT_TRUE(app->updater.manifest);
  EXPECT_EQ(app->updater.manifest->version, "2.0.0");
  EXPECT_EQ(app->updater.last_error, "old");  // a successful check leaves it

  tx = start_update(false);
  ASSERT_TRUE(tx.send(UpdateMessage{UpdateMessage::CheckFailed{"HTTP 404"}}));
  poll_updater(*app);
  EXPECT_FALSE(app->updater.checking);
  EXPECT_EQ(app->updater.last_error, "HTTP 404");
  EXPECT_EQ(app->updater.manifest->version, "2.0.0");

  { Sender<UpdateMessage> gone = start_update(false); }
  poll_updater(*app);
  EXPECT_FALSE(app->updater.checking);
  EXPECT_EQ(app->updater.last_error, "update check ended unexpectedly");
  EXPECT_FALSE(app->status);  // updater failures stay in the Info & News window
}

TEST_F(JobResultsTest, UpdateInstallResults) {
  Sender<UpdateMessage> tx = start_update(true);
  ASSERT_TRUE(tx.send(UpdateMessage{UpdateMessage::Installed{"download failed"}}));
  poll_updater(*app);
  EXPECT_FALSE(app->updater.installing);
  EXPECT_EQ(app->updater.last_error, "download failed");
  EXPECT_FALSE(app->close_now);

  { Sender<UpdateMessage> gone = start_update(true); }
  poll_updater(*app);
  EXPECT_FALSE(app->updater.installing);
  EXPECT_EQ(app->updater.last_error, "update install ended unexpectedly");

  // Success without unsaved changes: the next frame closes the window.
  tx = start_update(true);
  ASSERT_TRUE(tx.send(UpdateMessage{UpdateMessage::Installed{}}));
  frame();
  EXPECT_FALSE(app->updater.installing);
  EXPECT_TRUE(app->close_now);
  EXPECT_TRUE(frame().requests.close);
}

TEST_F(JobResultsTest, InstallWithUnsavedChangesAsksFirst) {
  edit();
  Sender<UpdateMessage> tx = start_update(true);
  ASSERT_TRUE(tx.send(UpdateMessage{UpdateMessage::Installed{}}));
  frame();
  EXPECT_FALSE(app->close_now);
  ASSERT_TRUE(app->pending_file_action);
  EXPECT_TRUE(std::holds_alternative<FileAction::Quit>(app->pending_file_action->v));
  EXPECT_TRUE(prompt_shown());
  click_bottom_button("###save_prompt", "Don't Save");
  EXPECT_TRUE(app->close_now);
}

}  // namespace
}  // namespace kvx
