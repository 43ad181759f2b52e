// Step 4 of the frame: the background jobs' messages reach the application.
#include <gtest/gtest.h>

#include "app/driver/driver_fixture.h"

namespace kvx {
namespace {

using test::DriverTest;

// Every field is fixed except `open_edges`: 0 gives "watertight" in the status text and 1 gives
// "NOT watertight". The values 24.26 and 1.26 show the text's rounding to one decimal (24.3 mm,
// 1.3 s).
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

// Each helper puts a fresh channel's receiving end into the app and hands the test the sending
// end. Sending on it stands for a job's result; letting it go out of scope unsent stands for a job
// that ended without one.
class JobResultsTest : public DriverTest {
 protected:
  // Starts a pretend export and returns the job's sending end.
  Sender<ExportResult> start_export() {
    auto ch = make_channel<ExportResult>();
    // The job's start time is the fake clock's current time, and its progress object is new and
    // unshared with any real mesher.
    app->export_job = RunningExport{std::move(ch.receiver), clock.t, std::make_shared<MeshProgress>()};
    // Set so a test can see whether the result closes the export window or leaves it open.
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
  // With the sealed hollows the mesher filled and the air they held, and
  // the loose crumbs it dropped and their solid.
  const struct {
    // Each row's text is expected between "watertight, " and the time. The rows cover plural and
    // singular counts, a volume under 0.01 mm³ (0.0049, 0.0031) printed as "under 0.01 mm³",
    // rounding to two decimals (12.346 to 12.35, 0.128 to 0.13), and both parts together joined by
    // ", ".
    uint64_t hollows;
    double volume;
    uint64_t crumbs;
    double crumb_volume;
    const char* text;
  } filled[] = {{3, 12.346, 0, 0.0, "3 sealed hollows filled (12.35 mm³)"},
                {1, 0.0049, 0, 0.0, "1 sealed hollow filled (under 0.01 mm³)"},
                {0, 0.0, 1, 0.0031, "1 loose crumb dropped (under 0.01 mm³)"},
                {2, 0.5, 5, 0.128, "2 sealed hollows filled (0.50 mm³), 5 loose crumbs dropped (0.13 mm³)"}};
  for (const auto& f : filled) {
    ExportSummary s = summary(0);
    s.hollows_filled = f.hollows;
    s.hollow_volume = f.volume;
    s.crumbs_dropped = f.crumbs;
    s.crumb_volume = f.crumb_volume;
    EXPECT_EQ(export_status_text(s), std::string("Exported /out/part.stl – 1204 triangles, 40.0×40.0×24.3 mm, "
                                                 "watertight, ") +
                                         f.text + ", 1.3 s");
  }
}

TEST_F(JobResultsTest, SuccessfulExportClosesTheWindowInTheNextFrame) {
  Sender<ExportResult> tx = start_export();
  // With nothing sent yet, the frame's poll finds the channel empty and leaves the job, the window
  // and the status as they were.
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
  // The clock has not moved, so the status must carry the time of the frame that received the
  // result.
  EXPECT_EQ(app->status->set_at, clock.t);
}

TEST_F(JobResultsTest, FailedCancelledOrVanishedExportKeepsTheWindowOpen) {
  struct Case {
    const char* what;
    // When true, the string "cancelled" is sent as the result; when false, the sender is dropped
    // without a message.
    bool send;
    const char* expected;
    bool error;
  } cases[] = {
      {"cancelled", true, "Export cancelled", false},
      {"the thread ended without a result", false, "Export failed: export job ended unexpectedly", true},
  };
  for (const auto& c : cases) {
    {
      // The inner block ends the sender's life before the poll, just as a finished job thread
      // would.
      Sender<ExportResult> tx = start_export();
      if (c.send) {
        ASSERT_TRUE(tx.send(std::string("cancelled")));
      }
    }  // the job's end drops its sending end
    // Called directly rather than through a frame, so only the export poll acts on the app.
    poll_export(*app);
    EXPECT_FALSE(app->export_job) << c.what;
    EXPECT_TRUE(app->show_export) << c.what;
    EXPECT_EQ(status(), c.expected) << c.what;
    EXPECT_EQ(is_error(), c.error) << c.what;
  }
}

TEST_F(JobResultsTest, UpdateCheckResults) {
  Sender<UpdateMessage> tx = start_update(false);
  poll_updater(*app);
  EXPECT_TRUE(app->updater.checking);
  // Set before a successful check to show that success leaves an earlier error in place.
  app->updater.last_error = "old";
  ASSERT_TRUE(tx.send(UpdateMessage{UpdateMessage::Checked{UpdateManifest{"2.0.0", "", "", {}}}}));
  poll_updater(*app);
  EXPECT_FALSE(app->updater.receiver);
  EXPECT_FALSE(app->updater.checking);
  ASSERT_TRUE(app->updater.manifest);
  EXPECT_EQ(app->updater.manifest->version, "2.0.0");
  EXPECT_EQ(app->updater.last_error, "old");  // a successful check leaves it

  // Assigning a new sender to `tx` drops the previous one, whose receiver the successful check had
  // already released.
  tx = start_update(false);
  ASSERT_TRUE(tx.send(UpdateMessage{UpdateMessage::CheckFailed{"HTTP 404"}}));
  poll_updater(*app);
  EXPECT_FALSE(app->updater.checking);
  EXPECT_EQ(app->updater.last_error, "HTTP 404");
  // A failed check keeps the manifest from the earlier successful one.
  EXPECT_EQ(app->updater.manifest->version, "2.0.0");

  { Sender<UpdateMessage> gone = start_update(false); }
  // The sender was dropped unsent, so the poll sees a closed channel and records the "ended
  // unexpectedly" error.
  poll_updater(*app);
  EXPECT_FALSE(app->updater.checking);
  EXPECT_EQ(app->updater.last_error, "update check ended unexpectedly");
  EXPECT_FALSE(app->status);  // updater failures stay in the Info & News window
}

TEST_F(JobResultsTest, UpdateInstallResults) {
  Sender<UpdateMessage> tx = start_update(true);
  // An `Installed` carrying a text reports a failed install; the success case below sends it
  // empty.
  ASSERT_TRUE(tx.send(UpdateMessage{UpdateMessage::Installed{"download failed"}}));
  poll_updater(*app);
  EXPECT_FALSE(app->updater.installing);
  EXPECT_EQ(app->updater.last_error, "download failed");
  EXPECT_FALSE(app->close_now);

  { Sender<UpdateMessage> gone = start_update(true); }
  poll_updater(*app);
  EXPECT_FALSE(app->updater.installing);
  EXPECT_EQ(app->updater.last_error, "update install ended unexpectedly");

  // Success without unsaved changes: the next frame, asked for at once,
  // closes the window.
  app->thumbnail_rx.reset();  // the start-up thumbnails ask for frames of their own
  tx = start_update(true);
  frame();
  // The first frame settles start-up; the second must request no repaint, so the repaint after the
  // send can only come from the install result.
  ASSERT_FALSE(frame().requests.repaint) << "a frame asked for by something else";
  ASSERT_TRUE(tx.send(UpdateMessage{UpdateMessage::Installed{}}));
  // The frame that receives the success raises `close_now` and asks for another frame at once;
  // that next frame carries the close request.
  EXPECT_TRUE(frame().requests.repaint);
  EXPECT_FALSE(app->updater.installing);
  EXPECT_TRUE(app->close_now);
  EXPECT_TRUE(frame().requests.close);
}

TEST_F(JobResultsTest, InstallWithUnsavedChangesAsksFirst) {
  edit();
  Sender<UpdateMessage> tx = start_update(true);
  // The success arrives while the document differs from the saved one, so the frame queues Quit
  // behind the prompt instead of closing.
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

namespace kvx {
namespace {

using test::DriverTest;
using Rgba = std::array<int, 4>;

Rgba pixel(const ui::Image& img, uint32_t column, uint32_t row) {
  // Rows are `width * 4` bytes apart; `size_t{row}` widens before the multiply. Example: column 2,
  // row 1 of a 44-wide image starts at byte (44 + 2) * 4 = 184.
  const uint8_t* p = &img.rgba[(size_t{row} * img.width + column) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Within one step of a byte: the icons are computed in single precision.
void expect_near(const Rgba& got, const Rgba& want, const std::string& what) {
  // Each channel may differ by at most 1 in either direction.
  for (int c = 0; c < 4; ++c) EXPECT_LE(std::abs(got[c] - want[c]), 1) << what << " channel " << c;
}

TEST(MatcapIcons, Pixels) {
  // Columns, rows and the expected bytes of the nine shading looks.
  struct Spot {
    uint32_t column, row;
  } const spots[] = {{21, 21}, {12, 14}, {30, 33}, {22, 1}};
  // Row m holds the expected bytes for icon m, and its column s belongs to `spots[s]`.
  const Rgba expected[9][4] = {
      {{217, 172, 124, 255}, {255, 216, 172, 255}, {79, 110, 134, 255}, {137, 188, 227, 209}},
      {{199, 129, 109, 255}, {221, 152, 134, 255}, {140, 87, 71, 255}, {206, 132, 110, 209}},
      {{187, 188, 191, 255}, {209, 210, 213, 255}, {132, 133, 135, 255}, {194, 196, 199, 209}},
      {{236, 236, 236, 255}, {255, 255, 255, 255}, {110, 110, 110, 255}, {255, 255, 255, 209}},
      {{204, 178, 114, 255}, {255, 252, 163, 255}, {137, 119, 75, 255}, {243, 213, 137, 209}},
      {{216, 217, 219, 255}, {245, 246, 249, 255}, {151, 152, 154, 255}, {234, 235, 237, 209}},
      {{105, 184, 155, 255}, {147, 220, 192, 255}, {70, 126, 105, 255}, {140, 231, 193, 209}},
      {{81, 85, 93, 255}, {124, 127, 133, 255}, {60, 65, 72, 255}, {153, 169, 193, 209}},
      {{186, 189, 255, 255}, {143, 215, 245, 255}, {218, 131, 240, 255}, {189, 253, 206, 209}},
  };
  for (uint32_t m = 0; m < MATCAP_ICON_COUNT; ++m) {
    const ui::Image img = matcap_icon_image(m);
    ASSERT_EQ(img.width, 44u);
    ASSERT_EQ(img.height, 44u);
    ASSERT_EQ(img.rgba.size(), 44u * 44u * 4u);
    for (size_t s = 0; s < 4; ++s)
      expect_near(pixel(img, spots[s].column, spots[s].row), expected[m][s],
                  "icon " + std::to_string(m) + " spot " + std::to_string(s));
    // Outside the disc every pixel is fully transparent black.
    for (uint32_t j = 0; j < 44; ++j)
      for (uint32_t i = 0; i < 44; ++i) {
        // Maps a pixel's centre into [-1, 1] with y pointing up; pixel 0 gives x = 0.5 / 44 * 2 -
        // 1, about -0.977.
        const float x = (i + 0.5f) / 44 * 2 - 1, y = 1 - (j + 0.5f) / 44 * 2;
        // Only pixels whose squared distance from the centre exceeds 0.92 are checked, about 0.96
        // of the radius outward.
        if (x * x + y * y > 0.92f) {
          ASSERT_EQ(pixel(img, i, j), (Rgba{0, 0, 0, 0})) << m << " " << i << "," << j;
        }
      }
  }
  // Icon 0 is orange on its left half and blue on its right half.
  const ui::Image pbr = matcap_icon_image(0);
  // Columns 10 and 33 lie on either side of the centre on the middle row.
  const Rgba left = pixel(pbr, 10, 24), right = pixel(pbr, 33, 24);
  EXPECT_GT(left[0], left[2]);
  EXPECT_GT(right[2], right[0]);
}

TEST_F(DriverTest, TheFirstFrameMakesTheNineIconsOnce) {
  EXPECT_TRUE(app->matcap_icons.empty());
  frame();
  ASSERT_EQ(app->matcap_icons.size(), 9u);
  for (uint32_t m = 0; m < 9; ++m) {
    ASSERT_TRUE(app->matcap_icons[m]);
    EXPECT_EQ(app->matcap_icons[m]->name, "matcap_icon_" + std::to_string(m));
    // Looks up the image uploaded under the texture id, so the pixels compared are what the GUI
    // received.
    const ui::Image* picture = gui.textures.picture(app->matcap_icons[m]->id);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->rgba, matcap_icon_image(m).rgba);
  }
  const void* first = app->matcap_icons[0]->id;
  frame();
  EXPECT_EQ(app->matcap_icons.size(), 9u);
  // The same id after a second frame shows the icons were not made again.
  EXPECT_EQ(app->matcap_icons[0]->id, first);
}

TEST_F(DriverTest, ThumbnailsBecomeTexturesOnce) {
  app->thumbnail_rx.reset();  // whatever the start-up thread sends is not this test's
  frame();
  // Counts the live textures after the icons exist, so later counts measure only the thumbnail
  // textures.
  const size_t icons = gui.textures.live();

  auto ch = make_channel<std::vector<PartThumbnail>>();
  app->thumbnail_rx = std::move(ch.receiver);
  // A texture already held under "knob" lets the test see that the incoming thumbnail replaces it
  // and releases the old one.
  app->thumbnail_textures["knob"] = ui::make_texture(gui.textures.service(), "thumb_knob", ui::Image{1, 1, {1, 2, 3, 4}});
  EXPECT_EQ(gui.textures.live(), icons + 1);
  EXPECT_FALSE(frame().requests.repaint);  // nothing yet

  std::vector<PartThumbnail> list;
  for (const char* id : {"knob", "hinge"})
    list.push_back(PartThumbnail{id, std::vector<uint8_t>(88 * 88 * 4, id[0] == 'k' ? 10 : 20)});
  // Five bytes are not a full picture, so this entry is skipped and only two textures result.
  list.push_back(PartThumbnail{"broken", std::vector<uint8_t>(5)});  // no picture: no texture
  ASSERT_TRUE(ch.sender.send(std::move(list)));
  // Receiving the list asks for a repaint and releases the receiver, so only one message is ever
  // taken.
  EXPECT_TRUE(frame().requests.repaint);
  EXPECT_FALSE(app->thumbnail_rx);
  ASSERT_EQ(app->thumbnail_textures.size(), 2u);
  EXPECT_EQ(app->thumbnail_textures["knob"]->name, "thumb_knob");
  EXPECT_EQ(app->thumbnail_textures["hinge"]->name, "thumb_hinge");
  EXPECT_EQ(app->thumbnail_textures["knob"]->width, 88u);
  EXPECT_EQ(gui.textures.picture(app->thumbnail_textures["knob"]->id)->rgba[0], 10);
  // The old "knob" texture is released and two new ones are added: icons + 1 - 1 + 2 = icons + 2.
  EXPECT_EQ(gui.textures.live(), icons + 2);  // the replaced texture was released

  // A second message cannot arrive: the receiver is gone.
  EXPECT_FALSE(ch.sender.send({}));
}

TEST_F(DriverTest, AThumbnailThreadThatDiesIsReported) {
  {
    // The sender dies at the end of this block, so the first frame finds a closed channel with no
    // message.
    auto ch = make_channel<std::vector<PartThumbnail>>();
    app->thumbnail_rx = std::move(ch.receiver);
  }
  frame();
  EXPECT_FALSE(app->thumbnail_rx);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Part thumbnails failed: thumbnail job ended unexpectedly");
  EXPECT_TRUE(app->status->is_error);
}

}  // namespace
}  // namespace kvx
