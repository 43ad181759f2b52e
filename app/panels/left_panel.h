#pragma once
// The left side panel: the "Scene" and "Parts Library" tabs, the tree's icon
// buttons beside them, and on the Parts Library tab the placing hint, the inset
// pack buttons and the catalogue. left_panel_ui (panels.h) draws it all.
#include <optional>
#include <string>
#include <vector>

#include "scene/types.h"
#include "shell/app.h"

namespace kvx {

// The tab selector; on the Scene tab also the tree's icon buttons at the row's
// right edge. A click switches the tab before the rest of the panel is drawn.
void side_tabs_ui(const Document& doc, std::optional<NodeId> selection, LeftTab& tab, std::vector<Action>& actions);

// What placing mode drops, for the hint: a catalogue part's name (its id when
// the catalogue has no such part) or a component's root name ("Component" when
// the definition is gone).
std::string placing_display_name(const Document& doc, const PlaceTarget& target);

// "Placing: {}" with the right-aligned small button "Stop", which ends placing
// mode at once.
void placing_status_row(const std::string& name, std::optional<PlaceTarget>& placing);
// The contents of the orange placing frame: the status row and the hint.
void placing_hint_ui(const std::string& name, std::optional<PlaceTarget>& placing);

// "Import Pack…" and "Save Sel as Pack…" (the latter only with a selection).
void pack_buttons_ui(std::optional<NodeId> selection, std::vector<Action>& actions);

}  // namespace kvx
