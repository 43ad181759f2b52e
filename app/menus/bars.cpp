// Skeletons of the menu bar, the toolbar and the status bar.
#include <fmt/format.h>
#include <imgui.h>

#include "driver/driver.h"
#include "menus/menus.h"
#include "scene/tree.h"

namespace kvx {

// Visits every node below each root in preorder, both the document's nodes and its components,
// counting each once; an empty document gives 0.
size_t count_nodes(const Document& doc) {
  size_t n = 0;
  auto count = [&](const Node&) { ++n; };
  for (const Node& root : doc.nodes) visit_preorder(root, count);
  for (const Node& root : doc.components) visit_preorder(root, count);
  return n;
}

void top_panel_ui(App& app) {
  // Without a menu bar on this window BeginMenuBar returns false, and EndMenuBar must then not be
  // called.
  if (!ImGui::BeginMenuBar()) return;
  if (ImGui::BeginMenu("File")) {
    if (ImGui::MenuItem("New", "Ctrl+N")) request_file_action(app, FileAction{FileAction::New{}});
    if (ImGui::MenuItem("Open…", "Ctrl+O")) request_file_action(app, FileAction{FileAction::Open{}});
    if (ImGui::MenuItem("Save", "Ctrl+S")) app.save_document();
    if (ImGui::MenuItem("Save As…", "Ctrl+Shift+S")) app.save_document_as();
    ImGui::Separator();
    // Only opens the Export Mesh window; the export starts later from that window's own button.
    if (ImGui::MenuItem("Export Mesh…", "Ctrl+E")) app.show_export = true;
    ImGui::Separator();
    if (ImGui::MenuItem("Quit")) request_file_action(app, FileAction{FileAction::Quit{}});
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Edit")) {
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Add")) {
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("View")) {
    // MenuItem with a bool pointer flips the flag on click and shows it as a check mark.
    ImGui::MenuItem("Environment & Fog", nullptr, &app.show_environment);
    ImGui::MenuItem("Options", nullptr, &app.show_options);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Help")) {
    ImGui::MenuItem("Info & News", nullptr, &app.show_news);
    ImGui::MenuItem("Controls", nullptr, &app.show_controls);
    ImGui::MenuItem("About Kestrova", nullptr, &app.show_about);
    ImGui::EndMenu();
  }
  ImGui::EndMenuBar();
}

void toolbar_panel_ui(App& app) {
  if (ImGui::SmallButton("Export Mesh…")) app.show_export = true;
  ImGui::SameLine();
  if (ImGui::SmallButton("Environment")) app.show_environment = true;
  ImGui::SameLine();
  if (ImGui::SmallButton("Options")) app.show_options = true;
}

void status_panel_ui(App& app) {
  StatusLine line = status_line(app, app.now());
  // kErrorRgb is in 0–255, divided down to the 0–1 floats ImGui colours use.
  const ImVec4 error_colour(kErrorRgb[0] / 255.0f, kErrorRgb[1] / 255.0f, kErrorRgb[2] / 255.0f, 1.0f);
  switch (line.source) {
    case StatusSource::None:
      ImGui::TextUnformatted("");
      break;
    case StatusSource::Eyedropper:
      ImGui::TextUnformatted("Eyedropper");
      break;
    case StatusSource::Placing:
      ImGui::TextUnformatted("Placing");
      break;
    case StatusSource::CompileError:
    case StatusSource::Message:
      // Push and Pop are guarded by the same is_error test, so the style stack stays balanced.
      if (line.is_error) ImGui::PushStyleColor(ImGuiCol_Text, error_colour);
      ImGui::TextUnformatted(line.text.data(), line.text.data() + line.text.size());
      if (line.is_error) ImGui::PopStyleColor();
      break;
  }
  const Program& p = *app.program;
  std::string right = fmt::format("{}   {} nodes · {} primitives · {} instructions", app.renderer_text,
                                  count_nodes(app.document), p.prim_nodes.size(), p.code.size());
  float w = ImGui::CalcTextSize(right.c_str()).x;
  // Right-aligns the counts, but never starts them closer than 20 px after the status text: with
  // content right edge 1000, width 300 and cursor at 750, max(700, 770) gives 770, and the text
  // runs past the edge instead of overlapping.
  ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - w, ImGui::GetCursorPosX() + 20.0f));
  ImGui::TextDisabled("%s", right.c_str());
}

}  // namespace kvx
