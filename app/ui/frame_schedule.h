#pragma once
// When the shell draws a frame, and how long it may sleep between frames. No
// frame is drawn without a reason: input (a few frames after it, so hover and
// layout settle), a frame the application asked for at once or for a later
// time, or a message of a background job. Between frames the shell sleeps
// until input arrives, the frame asked for falls due or the settings are to
// be saved, whichever comes first; the settings are saved without a frame.
#include <chrono>
#include <optional>

#include "ui/frame.h"

namespace kvx::ui {

class FrameSchedule {
 public:
  // Frames after input, for hover and layout to settle.
  static constexpr int SETTLE_FRAMES = 3;
  // The longest sleep: the shell looks at the time again at least this often.
  static constexpr Clock::duration LONGEST_SLEEP = std::chrono::seconds(30);

  FrameSchedule(Clock::time_point now, Clock::duration save_every);

  // A frame is due at once (the first, a background job's message).
  void repaint() { repaint_ = true; }
  // Input arrived since the last frame.
  void input_arrived() { settle_ = SETTLE_FRAMES; }

  bool frame_due(Clock::time_point now) const;
  // How long the shell may sleep waiting for input when no frame is due.
  Clock::duration idle_wait(Clock::time_point now) const;
  bool save_due(Clock::time_point now) const { return now >= next_save_; }
  void saved(Clock::time_point now) { next_save_ = now + save_every_; }

  // A frame is drawn: what made it due is used up.
  void frame_begins();
  // The frame asked for more (`requests`), or left input for the next one.
  void frame_ended(const ShellRequests& requests, bool input_waiting, Clock::time_point now);

 private:
  Clock::duration save_every_;
  Clock::time_point next_save_;
  int settle_ = SETTLE_FRAMES;
  bool repaint_ = true;
  std::optional<Clock::time_point> repaint_at_;
};

}  // namespace kvx::ui
