#pragma once
// Mesh export in the application: the body of the "kestrova-export" thread,
// its start from the shell, and the Export Mesh window.
//
//   export_job.h      ExportJob, ExportResult, ExportSummary, RunningExport
//   export_job.cpp    run_export_job: mesh, write, watertightness, summary
//   export_start.cpp  start_export: recompile, refuse a failed compile, start the thread
//   export_window.cpp the window: presets, settings, estimate, Export…, progress
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "export/export_job.h"
#include "mesh/records.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "ui/frame.h"

namespace kvx {

// ---- The job ----------------------------------------------------------------------

// How the job meshes the program; build_mesh in the program, a stand-in in tests.
// The counters tell the summary what the mesher filled.
using MeshStep =
    std::function<Result<Mesh, MeshError>(const Program&, const ExportSettings&, MeshProgress&, MeshStats&)>;

// What the job sends: meshes, writes the file with the chosen writer (unit and
// axes converted there), counts open edges and times it all. Failures become
// texts: the mesh error's, "could not write file: …", and out-of-memory or any
// other exception as text too, so the thread never ends without an answer.
ExportResult export_result(const ExportJob& job, const MeshStep& mesh_step);

// The thread body: export_result with build_mesh, then the one message.
void run_export_job(ExportJob job);

// Recompiles, then starts "kestrova-export" on the current program with a copy
// of the export settings. A failed compile is refused with the error status
// "Export failed: " and the compile error: the old program is never exported
// as if it were the current document.
void start_export(App& app, std::filesystem::path path);

// ---- The window --------------------------------------------------------------------

struct QualityPreset {
  const char* label;
  float voxel_size;  // mm
};
inline constexpr std::array<QualityPreset, 4> QUALITY_PRESETS{
    {{"Draft", 1.0f}, {"Normal", 0.3f}, {"Fine", 0.15f}, {"Ultra", 0.08f}}};

inline constexpr float VOXEL_SIZE_MIN = 0.02f;
inline constexpr float VOXEL_SIZE_MAX = 50.0f;

// "Millimetres (3D printing)", "Centimetres", "Metres (game engines)", "Inches".
std::string_view unit_label(Unit unit);

// The save dialog's one filter for a format (an unknown value counts as STL).
FileFilter export_file_type(MeshFormat format);

// "{stem}.{ext}": the project file's name without its last extension, "model"
// when untitled.
std::string default_export_name(const std::optional<std::filesystem::path>& project, MeshFormat format);

// The two quick presets; neither touches the voxel size or the projection.
enum class ExportPreset : uint8_t { Print3d, GameEngine };
void apply_export_preset(ExportSettings& s, ExportPreset preset);

// After the format changed: Y up for OBJ and glTF, Z up for STL.
void follow_format_change(ExportSettings& s);

// done / total, at most 1; 0 while total is still 0.
float progress_fraction(const MeshProgress& p);

// "Model … mm  →  grid … voxels", or "⚠ " and the mesh error.
std::string export_estimate_text(const Program& program, float voxel_size);

// What the window's body asks of the shell this frame.
struct ExportWindowRequests {
  bool cancel = false;
  bool cancel_held = false;  // Cancel is pressed and not yet released
  std::optional<std::filesystem::path> output;  // chosen in the save dialog
};

// The window's body: settings (disabled while a job runs), estimate, then
// either "Export…" with the save dialog or the progress with "Cancel".
void export_window_ui(App& app, ExportWindowRequests& requests);

// The whole window step of the frame: draws "Export Mesh" while show_export is
// set, passes Cancel to the running job (or, once no click can still be on
// its way to Cancel, lets the job write its file), starts the export for a
// chosen path, and lets the close button work only while no job runs. While
// a job runs it asks for another frame within 100 ms.
void export_window(App& app, ui::Frame& frame);

}  // namespace kvx
