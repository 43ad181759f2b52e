#pragma once
// Preview pictures of the catalogue parts, rendered on the CPU: each part
// stands on a small plate as a user would drop it, seen by a fixed camera with
// two fixed lights.
#include <atomic>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "parts/thumbnail.h"

namespace kvx {

// The picture of one part: 88 x 88 RGBA, rows from the top, alpha 255; the
// uniform failure grey when the part is unknown or its preview cannot compile.
std::vector<uint8_t> render_part_thumbnail(std::string_view part_id);

// The body of the "kestrova-thumbs" thread: renders every part in catalogue
// order and sends the list once. A raised stop flag ends it between two
// pictures without sending.
void render_part_thumbnails(Sender<std::vector<PartThumbnail>> sender, const std::atomic<bool>& stop);

}  // namespace kvx

namespace kvx {
struct App;
// Starts "kestrova-thumbs" once per run (while no receiver waits and no
// thumbnail has arrived); a thread that cannot start leaves the cards with
// their placeholders.
void start_thumbnail_thread(App& app);
}  // namespace kvx
