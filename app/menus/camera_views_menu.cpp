// The toolbar's camera views popup: named views, turning around and the
// projection. Only yaw, pitch and ortho change.
#include <imgui.h>

#include "menus/menus.h"
#include "shell/view.h"
#include "ui/fonts.h"
#include "ui/text.h"

namespace kvx {

std::string_view projection_item_label(bool ortho) {
  return ortho ? "Perspective      (5)" : "Orthographic     (5)";
}

void camera_views_menu_ui(Camera& camera) {
  ui::reserve_width(175.0f);  // the popup's minimum width
  // The labels pad the key hints into a column, which only lines up in the
  // monospace face.
  ImFont* mono = ui::fonts().monospace;
  if (mono) ImGui::PushFont(mono);
  auto view_item = [&](NamedView v) {
    const std::string label(CAMERA_VIEWS[static_cast<size_t>(v)].label);
    if (ImGui::MenuItem(label.c_str())) set_camera_view(camera, v);
  };
  for (NamedView v : {NamedView::Front, NamedView::Back, NamedView::Right, NamedView::Left, NamedView::Top,
                      NamedView::Bottom})
    view_item(v);
  ImGui::Separator();
  view_item(NamedView::Isometric);
  const std::string flip(FLIP_VIEW_LABEL);
  if (ImGui::MenuItem(flip.c_str())) turn_camera_around(camera);
  const std::string projection = std::string(projection_item_label(camera.ortho)) + "###projection";
  if (ImGui::MenuItem(projection.c_str())) camera.ortho = !camera.ortho;
  if (mono) ImGui::PopFont();
}

}  // namespace kvx
