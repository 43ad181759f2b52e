#include "viewport/viewport.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "panels/parts_library.h"
#include "ui/widgets.h"
#include "viewport/gizmo.h"
#include "viewport/overlays.h"
#include "viewport/placing.h"
#include "viewport/shading_selector.h"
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

namespace {

// Corners snapped to 1/32 point, as the toolkit's layout rounds.
float snap32(float v) { return std::round(v * 32.0f) / 32.0f; }

glm::vec2 gv(const ImVec2& v) { return {v.x, v.y}; }

// The viewport's widget over `r` and what the pointer did with it this frame.
ViewportPointer sense_pointer(const ImRect& r) {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetCursorScreenPos(r.Min);
  const ImGuiButtonFlags buttons =
      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle;
  const bool pressed = ImGui::InvisibleButton("##viewport", r.GetSize(), buttons);
  const ImGuiID id = ImGui::GetItemID();
  const bool active = ImGui::IsItemActive();

  ViewportPointer p;
  p.hovered = ImGui::IsItemHovered();
  p.primary_down = io.MouseDown[ImGuiMouseButton_Left];
  p.secondary_down = io.MouseDown[ImGuiMouseButton_Right];
  p.middle_down = io.MouseDown[ImGuiMouseButton_Middle];
  if (p.hovered) {
    p.hover_pos = gv(io.MousePos);
    p.scroll = io.MouseWheel * SCROLL_POINTS_PER_NOTCH;
  }

  // A press on the viewport becomes a drag once the pointer has moved past the
  // toolkit's threshold; the drag runs while the widget stays active.
  const float threshold2 = io.MouseDragThreshold * io.MouseDragThreshold;
  bool moved = false;
  for (int b = 0; b < 3; ++b)
    if (io.MouseDown[b] && io.MouseDragMaxDistanceSqr[b] >= threshold2) moved = true;
  bool& was_dragged = *ImGui::GetStateStorage()->GetBoolRef(id ^ 0x5eedu, false);
  p.dragged = active && (moved || was_dragged);
  p.drag_started = p.dragged && !was_dragged;
  p.drag_stopped = was_dragged && !p.dragged;
  was_dragged = p.dragged;
  if (p.dragged) p.drag_delta = gv(io.MouseDelta);

  // A click: released over the viewport without having become a drag.
  if (pressed) {
    if (io.MouseReleased[ImGuiMouseButton_Left] && io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < threshold2)
      p.clicked = true;
    if (io.MouseReleased[ImGuiMouseButton_Right] && io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Right] < threshold2)
      p.secondary_clicked = true;
  }
  if (active || pressed) p.interact_pos = gv(io.MousePos);
  if (active && p.primary_down) p.press_pos = gv(io.MouseClickedPos[ImGuiMouseButton_Left]);
  return p;
}

// A part card released over the viewport: its part id. The toolkit delivers a
// payload only to a target that has offered itself in the frames before the
// release, so this runs in every frame; before the release it takes nothing.
std::optional<std::string> take_dropped_part() {
  std::optional<std::string> part;
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* pl = ImGui::AcceptDragDropPayload(PART_PAYLOAD, ImGuiDragDropFlags_AcceptNoDrawDefaultRect))
      part.emplace(static_cast<const char*>(pl->Data), static_cast<size_t>(pl->DataSize));
    ImGui::EndDragDropTarget();
  }
  return part;
}

}  // namespace

void viewport_ui(App& app, ui::Frame& f) {
  // 1. The area, its widget and its painter; the picture goes in first so that
  // every overlay of the frame lies above it.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImRect r(ImVec2(snap32(cursor.x), snap32(cursor.y)),
                 ImVec2(snap32(cursor.x + std::fmax(avail.x, 1.0f)), snap32(cursor.y + std::fmax(avail.y, 1.0f))));
  ViewportFrame vf;
  vf.rect = ViewRect{gv(r.Min), gv(r.GetSize())};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  vf.painter = dl;
  auto picture = std::make_shared<std::shared_ptr<const ViewportCallback>>();
  {
    ui::PaintCallback pc;
    pc.prepare = [picture](ui::CallbackResources& res) {
      if (*picture) (*picture)->prepare(res);
    };
    pc.paint = [picture](const ui::PaintRect& pr, ui::CallbackResources& res) {
      if (*picture) (*picture)->paint(pr, res);
    };
    f.add_paint_callback(dl, r.Min, r.Max, std::move(pc));
  }
  vf.pointer = sense_pointer(r);

  // 2. A part card released over the viewport.
  const std::optional<std::string> dropped_part = take_dropped_part();

  // 3. Modifiers, snapping and the floor grid's step.
  vf.mods = f.input.mods;
  const ImGuiIO& io = ImGui::GetIO();
  vf.mods.ctrl = vf.mods.ctrl || io.KeyCtrl;
  vf.mods.shift = vf.mods.shift || io.KeyShift;
  vf.mods.alt = vf.mods.alt || io.KeyAlt;
  vf.snap_active = snap_active(app.settings, vf.mods);
  vf.floor_grid_spacing = floor_grid_spacing(app.settings);

  ImGui::PushClipRect(r.Min, r.Max, true);
  // 4. Transform gizmo.
  const bool gizmo_active = gizmo_step(app, vf);
  // 5. Navigation.
  navigate_camera(app.settings.camera, vf, gizmo_active);
  // 6. Clicks: the eyedropper, placing and drops, or selection.
  if (app.eyedropper) {
    eyedropper_step(app, vf);
  } else if (dropped_part || app.placing) {
    placing_step(app, vf, dropped_part);
  } else if (vf.pointer.clicked && !gizmo_active && !vf.mods.alt) {
    app.actions.push_back(Action{Action::Select{click_target(app, vf)}});
  }
  // 7. The program follows every edit made so far in the frame.
  sync_program(app);
  // 8-10. Selection box, triad, badge and hint.
  const float badge_bottom = draw_overlays(*dl, app, vf);
  ImGui::PopClipRect();

  // 11-13. Uniforms and the paint callback under the overlays.
  const float ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
  *picture = std::make_shared<const ViewportCallback>(viewport_callback(app, vf.rect, ppp));

  // 14. Shading selector.
  shading_overlay_ui(glm::vec2(r.Max.x, r.Min.y), app.matcap_icons, app.settings.matcap_mode,
                     app.shading_popup_open);

  // A renderer that cannot draw says why, over the empty viewport.
  if (f.resources)
    if (auto rr = f.resources->get<ViewportRenderer>(); rr && !rr->error.empty()) {
      // Below the badge and short of the shading selector (the wrap position
      // is in the window's own coordinates).
      ImGui::SetCursorScreenPos(ImVec2(r.Min.x + 12, std::fmax(r.Min.y + 30, badge_bottom + 8)));
      ImGui::PushTextWrapPos(overlay_text_right(vf.rect) - ImGui::GetWindowPos().x);
      ui::wrapped_text(rr->error);
      ImGui::PopTextWrapPos();
    }
}

void central_panel_ui(App& app, ui::Frame& f) { viewport_ui(app, f); }

}  // namespace kvx
