#pragma once
// The 3D viewport: its renderer (GPU resources kept in the shell's callback
// resources) and the central panel that paints the scene. For now the
// renderer only clears its rectangle.
#include <string>

#include "shell/app.h"
#include "ui/frame.h"
#include "ui/gpu.h"

namespace kvx {

struct ViewportRenderer {
  float clear_rgb[3] = {24 / 255.0f, 26 / 255.0f, 31 / 255.0f};
};

struct RendererInfo {
  std::string renderer_text;  // adapter and back-end, for the status bar and About
  bool target_is_srgb = false;
};

// Creates the renderer and stores it in the shell's callback resources.
RendererInfo create_viewport_renderer(ui::GpuState& gpu);

// The central panel: keeps the program compiled and paints the viewport.
void central_panel_ui(App& app, ui::Frame& f);

}  // namespace kvx
