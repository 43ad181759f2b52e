#pragma once
// The side panels' contents: the left panel with its "Scene" and "Parts
// Library" tabs (left_panel.h, scene_tree.h hold its pieces) and the right
// "Properties" panel (properties.h holds its pieces).
#include "shell/app.h"
#include "ui/frame.h"

namespace kvx {

void left_panel_ui(App& app);
// `memory` keeps the sections' open states (the frame's panel memory).
void right_panel_ui(App& app, ui::PanelMemory* memory);

}  // namespace kvx
