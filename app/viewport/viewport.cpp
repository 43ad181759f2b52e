#include "viewport/viewport.h"

#include <imgui.h>

#include "viewport/surface_grids.h"

namespace kvx {

ViewportCallback viewport_callback(const App& app, const ViewRect& rect, float pixels_per_point) {
  ViewportCallback cb;
  cb.code = app.gpu_code;
  cb.fields = app.gpu_fields;
  cb.decals = app.gpu_decals;
  cb.decal_pixels = app.gpu_decal_pixels;
  cb.program_generation = app.program_generation;
  // A screenshot run times the tracing itself, frame after frame.
  cb.always_trace = app.screenshot_path.has_value();
  static const Program no_program;
  const Program& program = app.program ? *app.program : no_program;
  auto grids = std::make_shared<std::vector<SurfaceGridGpu>>();
  collect_surface_grids(app.document.nodes, Affine::identity(), program, app.settings.show_all_surface_grids,
                        app.selection, *grids);
  cb.uniforms = build_uniforms(UniformInputs{
      .camera = app.settings.camera,
      .viewport = rect,
      .pixels_per_point = pixels_per_point,
      .program = program,
      .instruction_count = static_cast<uint32_t>(cb.code ? cb.code->size() : 0),
      .decal_count = static_cast<uint32_t>(cb.decals ? cb.decals->size() : 0),
      .surface_grid_count = static_cast<uint32_t>(grids->size()),
      .selection = app.selection,
      .settings = app.settings,
      .environment = app.document.environment,
      .target_is_srgb = app.target_is_srgb,
  });
  cb.surface_grids = std::move(grids);
  return cb;
}

void central_panel_ui(App& app, ui::Frame& f) {
  sync_program(app);
  const ImVec2 min = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const ImVec2 max(min.x + size.x, min.y + size.y);
  const float ppp = ImGui::GetIO().DisplayFramebufferScale.x;
  auto cb = std::make_shared<const ViewportCallback>(viewport_callback(app, ViewRect{{min.x, min.y}, {size.x, size.y}}, ppp));
  f.add_paint_callback(ImGui::GetWindowDrawList(), min, max, viewport_paint_callback(std::move(cb)));

  // A renderer that cannot draw says why, over the empty viewport.
  if (f.resources)
    if (auto r = f.resources->get<ViewportRenderer>(); r && !r->error.empty()) {
      ImGui::SetCursorScreenPos(ImVec2(min.x + 12, min.y + 12));
      ImGui::PushTextWrapPos(max.x - 12);
      ImGui::TextUnformatted(r->error.c_str());
      ImGui::PopTextWrapPos();
    }
}

}  // namespace kvx
