#pragma once
// The mesh export job: what the "kestrova-export" thread is given, the one
// result it sends back, and what the application keeps while it runs.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "base/channel.h"
#include "base/job_thread.h"
#include "ir/program.h"
#include "mesh/export_settings.h"
#include "mesh/records.h"

namespace kvx {

// What a finished export reports.
struct ExportSummary {
  std::filesystem::path path;
  uint64_t triangles = 0;
  uint64_t vertices = 0;
  uint64_t open_edges = 0;             // 0: watertight
  float seconds = 0.0f;                // meshing, writing and the watertightness test
  std::array<float, 3> size{};         // extent in millimetres, model axes
};

// A summary, or the failure's text ("the scene is empty", "cancelled", ...).
using ExportResult = std::variant<ExportSummary, std::string>;

// Everything the job thread owns.
struct ExportJob {
  Sender<ExportResult> sender;
  std::filesystem::path path;
  std::shared_ptr<const Program> program;
  std::shared_ptr<MeshProgress> progress;
  ExportSettings settings;
  // Raised when the program ends during the job: nothing more is written.
  std::shared_ptr<const std::atomic<bool>> abandoned;
};

// The export the application waits for.
struct RunningExport {
  Receiver<ExportResult> receiver;
  std::chrono::steady_clock::time_point started{};
  std::shared_ptr<MeshProgress> progress;
  // The "kestrova-export" thread. Dropping the running export cancels the job
  // and abandons its file, then joins the thread.
  JobThread thread;
};

}  // namespace kvx
