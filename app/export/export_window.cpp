// The Export Mesh window.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "export/mesh_export.h"
#include "panels/property_widgets.h"
#include "mesh/grid.h"
#include "ui/elide.h"

namespace kvx {

namespace fs = std::filesystem;

std::string_view unit_label(Unit unit) {
  switch (unit) {
    case Unit::Centimetre:
      return "Centimetres";
    case Unit::Metre:
      return "Metres (game engines)";
    case Unit::Inch:
      return "Inches";
    default:
      return "Millimetres (3D printing)";
  }
}

FileFilter export_file_type(MeshFormat format) {
  switch (format) {
    case MeshFormat::Obj:
      return {"OBJ (vertex colors)", {"obj"}};
    case MeshFormat::Glb:
      return {"glTF 2.0 binary (.glb, PBR materials)", {"glb"}};
    default:
      return {"STL (binary, 3D printing)", {"stl"}};
  }
}

std::string default_export_name(const std::optional<fs::path>& project, MeshFormat format) {
  // stem(): the name without its last extension; ".name" stays whole.
  std::string stem = "model";
  if (project && project->has_filename()) stem = path_text(project->stem());
  return fmt::format("{}.{}", stem, export_file_type(format).extensions.front());
}

void apply_export_preset(ExportSettings& s, ExportPreset preset) {
  const bool game = preset == ExportPreset::GameEngine;
  s.format = game ? MeshFormat::Glb : MeshFormat::Stl;
  s.unit = game ? Unit::Metre : Unit::Millimetre;
  s.y_up = game;
  s.dual_contouring = true;
}

void follow_format_change(ExportSettings& s) { s.y_up = s.format == MeshFormat::Obj || s.format == MeshFormat::Glb; }

float progress_fraction(const MeshProgress& p) {
  const uint64_t total = p.total.load(std::memory_order_relaxed);
  if (total == 0) return 0.0f;
  const float f = static_cast<float>(p.done.load(std::memory_order_relaxed)) / static_cast<float>(total);
  return std::fmin(f, 1.0f);
}

std::string export_estimate_text(const Program& program, float voxel_size) {
  auto grid = grid_dims(program, voxel_size);
  if (!grid.ok()) return fmt::format("\u26a0 {}", grid.error().message());
  float size[3] = {0.0f, 0.0f, 0.0f};
  if (auto box = scene_bounds(program))
    for (int a = 0; a < 3; ++a) size[a] = box->max[a] - box->min[a];
  return fmt::format("Model {:.1f} \u00d7 {:.1f} \u00d7 {:.1f} mm  \u2192  grid {} \u00d7 {} \u00d7 {} voxels", size[0],
                     size[1], size[2], grid->nx, grid->ny, grid->nz);
}

namespace {

// Keeps the next item on this line when it fits, else starts a new one.
void same_line_if_fits(const char* next_label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float next = ImGui::CalcTextSize(next_label).x + style.FramePadding.x * 2.0f;
  ImGui::SameLine();
  if (ImGui::GetContentRegionAvail().x < next) ImGui::NewLine();
}

void label_cell(const char* label) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::AlignTextToFramePadding();
  if (*label) ImGui::TextUnformatted(label);
  ImGui::TableSetColumnIndex(1);
}

// The estimate on two rows, whatever its length, so that the "Export…"
// button below never moves when a setting changes it: the model's size, then
// the grid from the arrow on (a mesh error on the first row alone). A row too
// long for the window is cut, and shows whole on hover.
void estimate_rows(std::string_view estimate) {
  constexpr std::string_view arrow = "  \u2192  ";
  const size_t split = estimate.find(arrow);
  const std::string_view first = estimate.substr(0, split);
  const std::string_view second = split == std::string_view::npos ? std::string_view() : estimate.substr(split + 2);
  for (std::string_view row : {first, second}) {
    if (row.empty())
      ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
    else
      ui::fitted_text(row, ImGui::GetContentRegionAvail().x, ui::TextStyle::Weak);
  }
}

void settings_section(App& app) {
  ExportSettings& s = app.settings.export_;

  ImGui::AlignTextToFramePadding();
  ImGui::TextDisabled("Quick presets:");
  ImGui::SameLine();
  if (ImGui::Button("3D Print (STL, mm, Z-up)")) apply_export_preset(s, ExportPreset::Print3d);
  same_line_if_fits("Game Engine (GLB, m, Y-up)");
  if (ImGui::Button("Game Engine (GLB, m, Y-up)")) apply_export_preset(s, ExportPreset::GameEngine);
  ImGui::Separator();

  if (ImGui::BeginTable("export_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);

    label_cell("Format");
    const MeshFormat before = s.format;
    if (ImGui::RadioButton("STL", s.format == MeshFormat::Stl)) s.format = MeshFormat::Stl;
    ImGui::SameLine();
    if (ImGui::RadioButton("OBJ", s.format == MeshFormat::Obj)) s.format = MeshFormat::Obj;
    ImGui::SameLine();
    if (ImGui::RadioButton("glTF (.glb PBR)", s.format == MeshFormat::Glb)) s.format = MeshFormat::Glb;
    if (s.format != before) follow_format_change(s);

    label_cell("Meshing");
    ImGui::Checkbox("Hard edges (Dual Contouring)", &s.dual_contouring);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Preserves sharp 90° edges and corners using QEF vertex placement");

    label_cell("Voxel size");
    // The program's own number field: edits rounded to three decimals and
    // held to the range, and Escape puts back the stored value bit for bit.
    DragValue voxel;
    voxel.value = &s.voxel_size;
    voxel.speed = 0.01;
    voxel.min = VOXEL_SIZE_MIN;
    voxel.max = VOXEL_SIZE_MAX;
    voxel.suffix = " mm";
    voxel.max_decimals = 3;
    voxel.place("voxel_size", 120.0f);

    label_cell("");
    for (size_t i = 0; i < QUALITY_PRESETS.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      if (ImGui::Button(QUALITY_PRESETS[i].label)) s.voxel_size = QUALITY_PRESETS[i].voxel_size;
    }

    label_cell("Unit");
    const std::string current(unit_label(s.unit));
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##unit", current.c_str())) {
      for (Unit u : {Unit::Millimetre, Unit::Centimetre, Unit::Metre, Unit::Inch}) {
        const std::string item(unit_label(u));
        if (ImGui::Selectable(item.c_str(), s.unit == u)) s.unit = u;
      }
      ImGui::EndCombo();
    }

    label_cell("Up axis");
    if (ImGui::RadioButton("Z up (STL / slicers)", !s.y_up)) s.y_up = false;
    same_line_if_fits("Y up (OBJ / glTF / game engines)");
    if (ImGui::RadioButton("Y up (OBJ / glTF / game engines)", s.y_up)) s.y_up = true;

    // Projection only moves averaged vertices.
    if (!s.dual_contouring) {
      label_cell("Accuracy");
      ImGui::Checkbox("Project vertices onto the surface", &s.project);
    }
    ImGui::EndTable();
  }

  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  const std::string estimate =
      app.program ? export_estimate_text(*app.program, s.voxel_size) : MeshError::empty().message();
  estimate_rows(estimate);
}

void ask_for_path(App& app, ExportWindowRequests& requests) {
  const MeshFormat format = app.settings.export_.format;
  SaveDialog dialog;
  dialog.filter = export_file_type(format);
  dialog.file_name = default_export_name(app.project_path, format);
  if (app.project_path && app.project_path->has_parent_path()) dialog.start_folder = app.project_path->parent_path();
  auto chosen = app.ask_save_file(dialog);
  if (!chosen) return;
  requests.output = with_default_extension(*chosen, dialog.filter.extensions.front());
}

// A turning arc at the left end of the progress bar just drawn: the bar shows
// that work goes on even while its fraction stands still.
void progress_spinner(float seconds) {
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  const float r = (max.y - min.y) * 0.3f;
  const ImVec2 centre(min.x + (max.y - min.y) * 0.5f, (min.y + max.y) * 0.5f);
  const float start = std::fmod(std::fmax(seconds, 0.0f), 60.0f) * 6.0f;  // about one turn a second
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(centre, r, start, start + 4.2f, 16);
  dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, std::fmax(r * 0.35f, 1.5f));
}

// The window fits its height to the content a frame or two late: after the
// content's height changed, draw a few more frames without waiting for input.
void keep_fitting(ui::Frame& frame) {
  ImGuiStorage* st = ImGui::GetStateStorage();
  float* last = st->GetFloatRef(ImGui::GetID("##content_height"), -1.0f);
  int* frames = st->GetIntRef(ImGui::GetID("##fit_frames"), 0);
  const float height = ImGui::GetCursorPosY();
  if (height != *last) {
    *last = height;
    *frames = 3;
  }
  if (*frames > 0) {
    --*frames;
    frame.request_repaint();
  }
}

}  // namespace

void export_window_ui(App& app, ExportWindowRequests& requests) {
  const bool running = app.export_job.has_value();
  ImGui::BeginDisabled(running);
  settings_section(app);
  ImGui::EndDisabled();

  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  if (running) {
    const RunningExport& job = *app.export_job;
    const float fraction = job.progress ? progress_fraction(*job.progress) : 0.0f;
    const float seconds = std::chrono::duration<float>(app.now() - job.started).count();
    ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 0.0f));
    if (fraction < 1.0f) progress_spinner(seconds);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(fmt::format("Meshing\u2026 {:.1f} s", std::fmax(seconds, 0.0f)).c_str());
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) requests.cancel = true;
    requests.cancel_held = ImGui::IsItemActive();
  } else if (ImGui::Button("Export\u2026")) {
    ask_for_path(app, requests);
  }
}

namespace {

// Cancel stops the job and its file; otherwise a built mesh may be written
// once this frame, begun after it was ready, has laid out all its input and
// Cancel is not held down.
void pass_on_to_job(RunningExport& job, const ExportWindowRequests& requests, const ui::Frame& frame) {
  if (requests.cancel) {
    if (job.progress) job.progress->cancel.store(true);
    if (job.gate) drop_write(*job.gate);
  } else if (job.gate && !requests.cancel_held && frame.input.empty()) {
    allow_write(*job.gate, frame.now);
  }
}

void export_window_frame(App& app, ui::Frame& frame, ExportWindowRequests& requests) {
  bool open = true;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(450.0f, 0.0f), ImGuiCond_Always);
  if (ImGui::Begin("Export Mesh", &open, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse)) {
    export_window_ui(app, requests);
    keep_fitting(frame);
  }
  ImGui::End();
  if (!open && !app.export_job) app.show_export = false;
}

}  // namespace

void export_window(App& app, ui::Frame& frame) {
  // The bar and the time move on, and the result is picked up, without input.
  if (app.export_job) frame.request_repaint_after(std::chrono::milliseconds(100));
  ExportWindowRequests requests;
  if (app.show_export) export_window_frame(app, frame, requests);
  if (app.export_job) pass_on_to_job(*app.export_job, requests, frame);
  if (requests.output) start_export(app, std::move(*requests.output));
}

}  // namespace kvx
