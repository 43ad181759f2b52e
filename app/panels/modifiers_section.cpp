// The Modifiers section: rounding and hollowing.
#include "panels/properties.h"
#include "panels/property_widgets.h"
#include "ui/widgets.h"

namespace kvx {

void modifiers_section(Modifiers& modifiers) {
  // Returns before any row when begin_grid fails, so end_grid is only reached after a grid that
  // began.
  if (!begin_grid("modifiers_grid")) return;
  grid_label("Round");
  // Both drags take 0 as their lowest value; 0 leaves the shape as it is.
  length_drag(modifiers.round, 0.0f).place("round");
  ui::item_tooltip("Rounds all edges by inflating the shape by this radius");
  grid_label("Shell");
  length_drag(modifiers.shell, 0.0f).place("shell");
  ui::item_tooltip("Hollows the shape inwards with this wall thickness (0 = solid)");
  end_grid();
}

}  // namespace kvx
