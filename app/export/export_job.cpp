// The body of the "kestrova-export" thread.
#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

#include <fmt/format.h>

#include "export/export.h"
#include "export/mesh_export.h"
#include "mesh/mesh.h"

namespace kvx {

namespace {

bool abandoned(const ExportJob& job) { return job.abandoned && job.abandoned->load(); }

// Cancel pressed, or the program closing: nothing more is written.
bool stopped(const ExportJob& job) { return abandoned(job) || job.progress->cancel.load(); }

// Whole seconds as f32 plus the remaining nanoseconds.
float seconds_since(std::chrono::steady_clock::time_point start) {
  using namespace std::chrono;
  const auto elapsed = steady_clock::now() - start;
  const auto whole = duration_cast<seconds>(elapsed);
  const auto nanos = duration_cast<nanoseconds>(elapsed - whole);
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

std::array<float, 3> extent(const Mesh& mesh) {
  if (mesh.positions.empty()) return {0.0f, 0.0f, 0.0f};
  glm::vec3 lo = mesh.positions.front(), hi = lo;
  for (const glm::vec3& p : mesh.positions) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  return {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
}

ExportResult mesh_and_write(const ExportJob& job, const MeshStep& mesh_step,
                            std::chrono::steady_clock::time_point start) {
  if (!job.program || !job.progress) return MeshError::empty().message();
  MeshStats stats;
  auto mesh = mesh_step(*job.program, job.settings, *job.progress, stats);
  if (!mesh.ok()) return mesh.error().message();
  // Cancel pressed after the mesher's last look, or the program closing:
  // nobody wants this file any more.
  if (stopped(job)) return MeshError::cancelled().message();

  // Everything the summary needs is worked out before the file is committed:
  // once it is written, nothing may turn the export into a failure.
  ExportSummary s;
  s.path = job.path;
  s.triangles = mesh->triangle_count();
  s.vertices = mesh->vertex_count();
  s.size = extent(*mesh);
  s.open_edges = count_open_edges(*mesh);
  s.hollows_filled = stats.hollows_filled;
  s.hollow_volume = stats.hollow_volume_filled;
  s.crumbs_dropped = stats.crumbs_dropped;
  s.crumb_volume = stats.crumb_volume_dropped;
  if (stopped(job)) return MeshError::cancelled().message();
  if (job.gate && !wait_for_write(*job.gate)) return MeshError::cancelled().message();

  const WriteOptions options{unit_scale(job.settings.unit), job.settings.format, job.settings.y_up};
  if (Status written = write_mesh(job.path, *mesh, options); !written)
    return fmt::format("could not write file: {}", written.error());
  s.seconds = seconds_since(start);
  return s;
}

}  // namespace

bool wait_for_write(WriteGate& gate) {
  gate.ready_at.store(std::chrono::steady_clock::now().time_since_epoch().count());
  WriteState expected = WriteState::Meshing;
  if (gate.state.compare_exchange_strong(expected, WriteState::Ready)) {
    gate.state.notify_all();  // for whoever waits for the built mesh
    gate.state.wait(WriteState::Ready);
  }
  return gate.state.load() == WriteState::Write;
}

void allow_write(WriteGate& gate, std::chrono::steady_clock::time_point frame_began) {
  if (gate.state.load() != WriteState::Ready) return;
  if (gate.ready_at.load() >= frame_began.time_since_epoch().count()) return;
  WriteState expected = WriteState::Ready;
  if (gate.state.compare_exchange_strong(expected, WriteState::Write)) gate.state.notify_all();
}

void drop_write(WriteGate& gate) {
  WriteState state = gate.state.load();
  // Once writing has begun, the file is finished.
  while (state != WriteState::Write && !gate.state.compare_exchange_weak(state, WriteState::Drop)) {
  }
  gate.state.notify_all();
}

ExportResult export_result(const ExportJob& job, const MeshStep& mesh_step) {
  const auto start = std::chrono::steady_clock::now();
  try {
    return mesh_and_write(job, mesh_step, start);
  } catch (const std::bad_alloc&) {
    return std::string("not enough memory for this export \u2013 increase the voxel size");
  } catch (const std::exception& e) {
    return fmt::format("unexpected error: {}", e.what());
  } catch (...) {
    return std::string("unexpected error");
  }
}

void run_export_job(ExportJob job) {
  ExportResult result =
      export_result(job, [](const Program& p, const ExportSettings& s, MeshProgress& progress, MeshStats& stats) {
        return build_mesh(p, s, progress, &stats);
      });
  // A receiver that is gone (the window's export was dropped) loses the message.
  job.sender.send(std::move(result));
}

}  // namespace kvx
