#pragma once
// The catalogue on the "Parts Library" tab: cards grouped under category
// headings, two to a row, each with its thumbnail; a click or a drag starts
// placing the part.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parts/parts.h"
#include "shell/app.h"
#include "ui/texture.h"

namespace kvx {

// Drag-and-drop payload type of a part card; the payload is the part id.
inline constexpr const char* PART_PAYLOAD = "kvx_part_id";

// Card geometry for the width w available to the grid.
struct PartCardLayout {
  float column = 0;   // card width: max((w - 6) / 2, 86)
  float picture = 0;  // square picture side: clamp(column - 10, 64, 96)
  float height = 0;   // picture + 30
};
PartCardLayout part_card_layout(float width);

void parts_grid_ui(std::optional<PlaceTarget>& placing, const std::map<std::string, ui::Texture, std::less<>>& thumbnails,
                   std::vector<Action>& actions);

}  // namespace kvx
