/*
 * Keeps three reasons for a frame: an at-once flag, a count of settle frames after input, and a
 * deadline. frame_begins uses them up and frame_ended sets them again from the frame's requests.
 * idle_wait sleeps until the earlier of the save time and the deadline.
 */
#include "ui/frame_schedule.h"

#include <algorithm>

namespace kvx::ui {

FrameSchedule::FrameSchedule(Clock::time_point now, Clock::duration save_every)
    : save_every_(save_every), next_save_(now + save_every) {}

bool FrameSchedule::frame_due(Clock::time_point now) const {
  return repaint_ || settle_ > 0 || (repaint_at_ && *repaint_at_ <= now);
}

Clock::duration FrameSchedule::idle_wait(Clock::time_point now) const {
  Clock::time_point until = next_save_;
  if (repaint_at_) until = std::min(until, *repaint_at_);
  // A time already past gives 1 ms rather than zero, and a distant one is capped at LONGEST_SLEEP.
  return std::clamp<Clock::duration>(until - now, std::chrono::milliseconds(1), LONGEST_SLEEP);
}

void FrameSchedule::frame_begins() {
  if (settle_ > 0) --settle_;
  repaint_ = false;
  repaint_at_.reset();
}

void FrameSchedule::frame_ended(const ShellRequests& requests, bool input_waiting, Clock::time_point now) {
  // What this frame could not take comes in the next one, at once.
  if (input_waiting) settle_ = std::max(settle_, 1);
  // A close request also asks for another frame at once.
  repaint_ = requests.repaint || requests.close;
  if (requests.repaint_after) repaint_at_ = now + *requests.repaint_after;
}

}  // namespace kvx::ui
