// The screenshot test mode's frame step, report and capture callback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "base/safe_write.h"
#include "app/driver/driver_fixture.h"
#include "screenshot/screenshot.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the PNG bytes exactly as written, with no newline translation.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ScreenshotReport, PathAndText) {
  // Only the last extension is replaced, and .txt is appended when there is no extension.
  EXPECT_EQ(screenshot_report_path("/t/shot.png"), fs::path("/t/shot.txt"));
  EXPECT_EQ(screenshot_report_path("/runs/frame.b.png"), fs::path("/runs/frame.b.txt"));
  EXPECT_EQ(screenshot_report_path("/runs/frame"), fs::path("/runs/frame.txt"));

  Program p;
  p.code.resize(9);
  p.prim_nodes = {1, 2, 3};
  // Twenty frames of 1/60 s.
  std::vector<float> times(20, 1.0f / 60.0f);
  // The average is the sum over the count, in milliseconds with two decimals: twenty frames of
  // 16.666… ms give 16.67.
  EXPECT_EQ(screenshot_report(p, times), "primitives=3 instructions=9 avg_frame_ms=16.67\n");
  // With no frame times the average is written as 0.00 rather than divided by zero.
  EXPECT_EQ(screenshot_report(p, {}), "primitives=3 instructions=9 avg_frame_ms=0.00\n");
}

// Fixture that runs one frame through screenshot_tick with a chosen frame time and returns the
// frame, so its repaint and capture requests can be inspected.
class ScreenshotTickTest : public test::DriverTest {
 protected:
  test::TempDir dir;
  ui::Frame tick(float seconds) {
    ui::Frame f;
    f.frame_seconds = seconds;
    screenshot_tick(*app, f);
    return f;
  }
};

// Without a screenshot path the tick neither counts nor times frames nor asks for a repaint.
TEST_F(ScreenshotTickTest, OutsideAScreenshotRunNothingChanges) {
  ui::Frame f = tick(0.5f);
  EXPECT_EQ(app->screenshot_frames, 0u);
  EXPECT_TRUE(app->frame_times.empty());
  EXPECT_FALSE(f.requests.repaint);
}

TEST_F(ScreenshotTickTest, TimesFramesTenToTwentyNineReportsAndCapturesAtThirtyThenCloses) {
  app->screenshot_path = dir / "shot.png";
  // Every frame asks for a repaint, so the run keeps drawing without input; frame n lasts n/1000
  // s, which makes the timed values easy to recognise.
  for (int frame = 1; frame <= 29; ++frame) {
    ui::Frame f = tick(static_cast<float>(frame) / 1000.0f);
    EXPECT_TRUE(f.requests.repaint);
    EXPECT_TRUE(f.requests.screenshots.empty());
  }
  // The report is written only on frame 30.
  EXPECT_FALSE(fs::exists(dir / "shot.txt"));
  // Frames 1 to 9 are not timed, and neither is frame 30, so frame_times holds exactly frames 10
  // to 29.
  ui::Frame thirty = tick(1.0f);  // frame 30 is not timed
  ASSERT_EQ(app->frame_times.size(), 20u);
  // The float division 10/1000 is correctly rounded, so it equals the literal 0.010f exactly.
  EXPECT_EQ(app->frame_times.front(), 0.010f);
  EXPECT_EQ(app->frame_times.back(), 0.029f);
  // (10 + … + 29) / 20 ms = 19.5 ms
  EXPECT_EQ(slurp(dir / "shot.txt"), screenshot_report(*app->program, app->frame_times));
  EXPECT_NE(slurp(dir / "shot.txt").find("avg_frame_ms=19.50\n"), std::string::npos);
  // Frame 30 asks for exactly one capture; closing waits until that capture's callback has run.
  ASSERT_EQ(thirty.requests.screenshots.size(), 1u);
  EXPECT_FALSE(app->close_now);

  // Until the callback sets screenshot_done, further ticks keep the app open.
  tick(1.0f);  // the capture has not arrived yet
  EXPECT_FALSE(app->close_now);
  ui::Image img{4, 3, std::vector<uint8_t>(4 * 3 * 4, 200)};
  // The callback writes the PNG and sets the shared done flag; failed stays false on success.
  thirty.requests.screenshots[0](img);
  EXPECT_TRUE(app->screenshot_done->load());
  EXPECT_FALSE(app->screenshot_failed->load());
  // The first tick that sees done sets close_now and asks for no further capture or timing.
  ui::Frame after = tick(1.0f);
  EXPECT_TRUE(app->close_now);
  EXPECT_TRUE(after.requests.screenshots.empty());  // never captured twice
  EXPECT_EQ(app->frame_times.size(), 20u);

  // The picture: PNG, 4 × 3, RGBA.
  std::string png = slurp(dir / "shot.png");
  // 33 bytes cover the 8-byte signature and the IHDR chunk: 4 length, 4 type, 13 data and 4 CRC
  // bytes.
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // PNG stores integers big-endian, so the bytes are combined with the most significant byte
  // first.
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  // Width starts at byte 16, after the 8-byte signature and the chunk's 4-byte length and 4-byte
  // type; height follows at 20.
  EXPECT_EQ(be32(16), 4u);
  EXPECT_EQ(be32(20), 3u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // RGBA
  // Decoding the file again gives the same bytes, so the image went through without any
  // conversion.
  auto back = ui::decode_image(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->rgba, img.rgba);
}

// A failed write still ends the run: done is set together with failed, and one line goes to
// stderr.
TEST(ScreenshotCapture, AnUnwritablePictureIsReportedAndStillEndsTheRun) {
  std::atomic<bool> done{false}, failed{false};
  ui::Image img{2, 2, std::vector<uint8_t>(16, 0)};
  testing::internal::CaptureStderr();
  // The folder does not exist, so the file cannot be created.
  write_screenshot_png("/nonexistent-folder-kvx/shot.png", img, done, &failed);
  const std::string err = testing::internal::GetCapturedStderr();
  // The message starts with the fixed prefix and takes exactly one line.
  EXPECT_EQ(err.rfind("screenshot failed: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(failed.load());

  // The flags are reset so that the empty-name case shows its own effect.
  done = false;
  failed = false;
  testing::internal::CaptureStderr();
  write_screenshot_png("", img, done, &failed);  // an empty name
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("screenshot failed: ", 0), 0u);
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(failed.load());
}

}  // namespace
}  // namespace kvx
