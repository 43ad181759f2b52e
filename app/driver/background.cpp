// Steps 3 and 4 of the frame: the program has no keyboard shortcuts and no
// background jobs yet, so both steps have nothing to do.
#include "driver/driver.h"

namespace kvx {

void handle_shortcuts(App&, ui::Frame&) {}

void poll_jobs(App&, ui::Frame&) {}

}  // namespace kvx
