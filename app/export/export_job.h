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
  // Sealed hollows thinner than the grid shows that the mesher filled, and
  // the air they held (mm³).
  uint64_t hollows_filled = 0;
  double hollow_volume = 0.0;
  // Loose crumbs of sheets of solid thinner than the grid shows that the
  // mesher dropped, and the solid they held (mm³).
  uint64_t crumbs_dropped = 0;
  double crumb_volume = 0.0;
};

// A summary, or the failure's text ("the scene is empty", "cancelled", ...).
using ExportResult = std::variant<ExportSummary, std::string>;

// Whether a built mesh may be written: the job says when its mesh is ready
// and waits; the window lets it write once every click made before that has
// been laid out, so a Cancel clicked while frames come late still stops the
// file. Cancel, and the program closing, end the wait with nothing written.
enum class WriteState : int { Meshing, Ready, Write, Drop };
struct WriteGate {
  std::atomic<WriteState> state{WriteState::Meshing};
  std::atomic<std::chrono::steady_clock::rep> ready_at{0};  // when the mesh was ready
};

// The job's side: says the mesh is ready and waits for the answer. True: write.
bool wait_for_write(WriteGate& gate);
// The window's side, in a frame that began at `frame_began` with nothing of
// its input left waiting: a mesh that was ready before then may be written.
void allow_write(WriteGate& gate, std::chrono::steady_clock::time_point frame_began);
// Nothing is written (Cancel, or the program closes); wakes a waiting job.
void drop_write(WriteGate& gate);

// Everything the job thread owns.
struct ExportJob {
  Sender<ExportResult> sender;
  std::filesystem::path path;
  std::shared_ptr<const Program> program;
  std::shared_ptr<MeshProgress> progress;
  ExportSettings settings;
  // Raised when the program ends during the job: nothing more is written.
  std::shared_ptr<const std::atomic<bool>> abandoned;
  // Held by the window too; none: the file is written as soon as it is built.
  std::shared_ptr<WriteGate> gate;
};

// The export the application waits for.
struct RunningExport {
  Receiver<ExportResult> receiver;
  std::chrono::steady_clock::time_point started{};
  std::shared_ptr<MeshProgress> progress;
  std::shared_ptr<WriteGate> gate;
  // The "kestrova-export" thread. Dropping the running export cancels the job
  // and abandons its file, then joins the thread.
  JobThread thread;
};

}  // namespace kvx
