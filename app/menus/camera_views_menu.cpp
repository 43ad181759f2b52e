// The toolbar's camera views popup: named views, turning around and the
// projection. Only yaw, pitch and ortho change.
#include <imgui.h>

#include "menus/menus.h"
#include "ui/fonts.h"
#include "ui/text.h"

namespace kvx {

std::string_view projection_item_label(bool ortho) {
  return ortho ? "Perspective      (5)" : "Orthographic     (5)";
}

const std::array<CameraViewItem, 7> CAMERA_VIEW_ITEMS = {{
    {CameraView::Front, "Front            (1)"},
    {CameraView::Back, "Back        (Ctrl+1)"},
    {CameraView::Right, "Right            (3)"},
    {CameraView::Left, "Left        (Ctrl+3)"},
    {CameraView::Top, "Top              (7)"},
    {CameraView::Bottom, "Bottom      (Ctrl+7)"},
    {CameraView::Isometric, "Isometric 3/4    (0)"},
}};

void camera_views_menu_ui(Camera& camera) {
  ui::reserve_width(175.0f);  // the popup's minimum width
  // The labels pad the key hints into a column, which only lines up in the
  // monospace face.
  ImGui::PushFont(ui::interface_fonts().monospace);
  auto view_item = [&](const CameraViewItem& item) {
    const std::string label(item.label);
    if (ImGui::MenuItem(label.c_str())) set_camera_view(camera, item.view);
  };
  for (size_t i = 0; i < 6; ++i) view_item(CAMERA_VIEW_ITEMS[i]);
  ImGui::Separator();
  view_item(CAMERA_VIEW_ITEMS[6]);
  const std::string flip(FLIP_VIEW_LABEL);
  if (ImGui::MenuItem(flip.c_str())) flip_camera(camera);
  const std::string projection = std::string(projection_item_label(camera.ortho)) + "###projection";
  if (ImGui::MenuItem(projection.c_str())) camera.ortho = !camera.ortho;
  ImGui::PopFont();
}

}  // namespace kvx
