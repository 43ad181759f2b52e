/*
 * Checks how the shell picks its status line from the state it keeps. A plain or error message
 * shows for under eight seconds after it was set. The newest message replaces the text and the
 * error flag together. A compile error outranks the eyedropper, the eyedropper outranks placing,
 * and placing outranks the message.
 */
#include "shell_fixture.h"

namespace kvx::test {
namespace {

using namespace std::chrono_literals;

class StatusTest : public ShellTest {};

TEST_F(StatusTest, VisibleForFewerThanEightWholeSeconds) {
  app.set_status("Saved");
  TimePoint t = app.status->set_at;
  EXPECT_TRUE(status_visible(*app.status, t + 7900ms));
  // The cut-off is exclusive: the message still shows 7,999 ms after it was set and is gone at
  // 8,000 ms.
  EXPECT_FALSE(status_visible(*app.status, t + 8000ms));
  EXPECT_TRUE(status_visible(*app.status, t - 5s));  // a clock reading earlier counts as fresh
  EXPECT_EQ(status_line(app, t + 7999ms).source, StatusSource::Message);
  EXPECT_EQ(status_line(app, t + 8s).source, StatusSource::None);
}

TEST_F(StatusTest, LastWriterWinsWithItsOwnFlag) {
  app.set_error_status("Node is locked");
  clock.advance(3s);
  app.set_status("");
  // This is ten seconds after the error but seven after the empty message, so only the newer
  // message is inside its window.
  StatusLine line = status_line(app, clock.t + 7s);
  EXPECT_EQ(line.source, StatusSource::Message);
  EXPECT_EQ(line.text, "");
  EXPECT_FALSE(line.is_error);
}

TEST_F(StatusTest, PriorityCompileErrorThenHintsThenMessage) {
  app.set_error_status("Could not save: x");
  app.compile_error = "scene nesting too deep (30 stack slots, max 24)";
  app.eyedropper = true;
  app.placing = PlaceTarget{PlaceTarget::Part{"hex_bolt"}};
  StatusLine line = status_line(app, clock.t + 60s);  // a compile error never expires
  EXPECT_EQ(line.source, StatusSource::CompileError);
  EXPECT_EQ(line.text, *app.compile_error);
  EXPECT_TRUE(line.is_error);
  app.compile_error.reset();
  EXPECT_EQ(status_line(app, clock.t).source, StatusSource::Eyedropper);
  app.eyedropper = false;
  EXPECT_EQ(status_line(app, clock.t).source, StatusSource::Placing);
  app.placing.reset();
  line = status_line(app, clock.t);
  EXPECT_EQ(line.source, StatusSource::Message);
  // With every override cleared, the error message set first shows again with its error flag,
  // because clock.t has not moved since.
  EXPECT_TRUE(line.is_error);
}

}  // namespace
}  // namespace kvx::test
