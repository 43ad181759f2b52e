// The Photo / Alpha Relief and Surface Decal sections: a picture chosen with
// the open dialog, the stamp's size and how it is applied.
#include <imgui.h>

#include <cmath>

#include "panels/properties.h"
#include "panels/property_widgets.h"
#include "ui/elide.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace kvx {

namespace {

constexpr float PICTURE_SIZE_MAX = 5000.0f;

// The load button and, beside it, the name of the picture in use. A cancelled
// dialog changes nothing; the caption follows a new choice in the same frame.
void picture_button(const char* label, std::string_view builtin, std::string& image_path, const AskOpenFile& ask_open) {
  if (ImGui::Button(label) && ask_open) {
    OpenDialog d;
    d.filter = picture_filter();
    if (auto chosen = ask_open(d)) image_path = path_text(*chosen);
  }
  // The picture's name beside the button, or below it when the row is too
  // narrow; a name too long even for a row of its own ends in "…".
  const std::string caption = picture_caption(image_path, builtin);
  ImGui::SameLine();
  if (ImGui::GetContentRegionAvail().x < ui::text_width(caption)) ImGui::NewLine();
  ImGui::AlignTextToFramePadding();
  ui::fitted_text(caption, ImGui::GetContentRegionAvail().x, ui::TextStyle::Weak);
}

// Width and height side by side: "W " and "H ", speed 0.2, millimetres.
void size_row(glm::vec2& size, float min) {
  const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
  const float w = std::fmax((ImGui::GetContentRegionAvail().x - spacing) * 0.5f, 1.0f);
  DragValue d;
  d.speed = 0.2;
  d.min = min;
  d.max = PICTURE_SIZE_MAX;
  d.suffix = " mm";
  d.value = &size.x;
  d.prefix = "W ";
  d.place("w", w);
  ImGui::SameLine(0, spacing);
  d.value = &size.y;
  d.prefix = "H ";
  d.place("h", w);
}

}  // namespace

FileFilter picture_filter() { return FileFilter{"Images (PNG, JPG, WebP, BMP)", PICTURE_EXTENSIONS}; }

std::string picture_caption(std::string_view path, std::string_view builtin) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::string(builtin);
  return std::string(name);
}

// ---- Relief ----

void relief_section(NodeKind::Relief& relief, const AskOpenFile& ask_open) {
  relief_image_button(relief.image_path, ask_open);
  if (begin_grid("relief_grid")) {
    relief_params_ui(relief);
    end_grid();
  }
}

void relief_image_button(std::string& image_path, const AskOpenFile& ask_open) {
  picture_button("Load Photo / Alpha\u2026", "(built-in emblem)", image_path, ask_open);
}

void relief_params_ui(NodeKind::Relief& relief) {
  grid_label("Size W / H");
  size_row(relief.size, 1.0f);
  grid_label("Relief depth");
  length_drag(relief.depth, 0.1f).place("depth");
  grid_label("Base anchor");
  length_drag(relief.base, 0.1f).place("base");
  grid_label("Contrast");
  slider_value("contrast", relief.contrast, 0.2f, 4.0f);
  grid_label("Smooth photo");
  count_drag(relief.smooth, 0, 8).place("smooth");
  grid_label("Edge fade");
  slider_value("fade_edges", relief.fade_edges, 0.0f, 0.45f);
  grid_label("Invert depth");
  ui::fitted_checkbox("Invert dark \u2194 light", &relief.invert);
}

// ---- Decal ----

void decal_section(NodeKind::Decal& decal, const AskOpenFile& ask_open) {
  decal_image_button(decal.image_path, ask_open);
  if (begin_grid("decal_grid")) {
    decal_params_ui(decal);
    end_grid();
  }
}

void decal_image_button(std::string& image_path, const AskOpenFile& ask_open) {
  picture_button("Load Decal Image\u2026", "(built-in target)", image_path, ask_open);
}

void decal_params_ui(NodeKind::Decal& decal) {
  grid_label("Size W / H");
  size_row(decal.size, 0.5f);
  grid_label("Proj. depth");
  length_drag(decal.depth, 0.5f).place("depth");
  grid_label("Opacity");
  slider_value("opacity", decal.opacity, 0.0f, 1.0f);
}

}  // namespace kvx
