#include "viewport/viewport.h"

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <imgui.h>

namespace kvx {

RendererInfo create_viewport_renderer(ui::GpuState& gpu) {
  gpu.resources.insert(std::make_shared<ViewportRenderer>());
  return RendererInfo{fmt::format("{} (OpenGL {})", gpu.renderer, gpu.version), gpu.target_is_srgb};
}

// Paints inside the interface's render pass: the rectangle only.
static void paint_viewport(const ui::PaintRect& r, ui::CallbackResources& res) {
  auto renderer = res.get<ViewportRenderer>();
  if (!renderer || r.width <= 0 || r.height <= 0) return;
  glEnable(GL_SCISSOR_TEST);
  glScissor(r.x, r.framebuffer_height - (r.y + r.height), r.width, r.height);
  glClearColor(renderer->clear_rgb[0], renderer->clear_rgb[1], renderer->clear_rgb[2], 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void central_panel_ui(App& app, ui::Frame& f) {
  sync_program(app);
  ImVec2 min = ImGui::GetWindowPos();
  ImVec2 max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
  f.add_paint_callback(ImGui::GetWindowDrawList(), min, max, ui::PaintCallback{nullptr, &paint_viewport});
}

}  // namespace kvx
