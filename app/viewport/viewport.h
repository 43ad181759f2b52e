#pragma once
// The 3D viewport: the renderer that keeps its GPU resources in the shell's
// callback resources, and the central panel that keeps the program compiled
// and hands the renderer one paint callback per frame.
#include "shell/app.h"
#include "ui/frame.h"
#include "viewport/renderer.h"

namespace kvx {

// The central panel: compiles a changed document, collects the surface grids,
// fills the frame's uniforms from the camera in the settings and paints the
// sphere-traced scene over the panel.
void central_panel_ui(App& app, ui::Frame& f);

// The paint callback of one frame for a viewport rectangle (points).
ViewportCallback viewport_callback(const App& app, const ViewRect& rect, float pixels_per_point);

}  // namespace kvx
