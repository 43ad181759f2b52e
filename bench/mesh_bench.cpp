// Times the mesher on a project file or one of the built-in scenes, on one
// thread and on all of them: the fast path (programs cut down per block of
// bricks and per leaf of a brick) and the reference path (the whole program
// at every evaluation, each brick kept or skipped on its centre),
// interleaved, the best of --repeat runs each. Checks that every mesh has the
// same bits as the reference, and reports the heap peak of each run, the
// time of each pass and the mesh as a slicer sees it (edges on welded
// positions). Optionally writes the mesh (millimetres, Z up) with the writer
// the output's extension names.
//
//   mesh_bench [--voxel MM] [--no-single] [--no-reference] [--repeat N] [--averaged]
//              [--out FILE.stl|.obj|.glb]
//              [--scene startup|ring|blobs|sphere|insets|showcase|plate|turned-plate | scene.kvx]
//   mesh_bench --corpus [--voxel MM] [--random N] [--only TEXT] [--out-dir DIR] [--shifts]
//   mesh_bench --hollows [--voxel MM] [--only TEXT]
//   mesh_bench --cavities [--voxel MM] [--random N] [--only TEXT]
//   mesh_bench --gaps [--voxel MM] [--only TEXT]
//
// The corpus run meshes every scene of the closed-mesh corpus (demo/corpus.h)
// at the four export presets (or at --voxel), one line of checks each, and
// ends with the number of (scene, preset) pairs whose mesh is not closed or
// whose triangles cross, or, for a body with cuts, with a vertex past the
// body's box or off the surface (vertex_stand); --shifts runs each scene at
// the corpus's other grid positions too (CORPUS_SHIFTS); --out-dir writes
// each mesh there as GLB.
//
// The hollows run meshes every case of demo/hollows.h (the sweep and the
// corner features) at 1.0 and 0.3 mm (or
// at --voxel), prints the unsound ones and ends with their count. The
// cavities run meshes --random N seeded bodies with a sealed cavity, turned
// at random (demo/hollows.h), at 1.0 and 0.3 mm and four grid positions, and
// prints those that lose their cavity or change its volume by more than a
// fifth. The gaps run meshes every sealed slab and channel of
// demo/hollows.h (sealed_gap_sweep) at 1.0 and 0.3 mm and four grid
// positions, and prints those the grid shows that the mesh lacks.
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <optional>
#include <vector>
#include <string>

#include <glm/common.hpp>

#include "export/export.h"
#include "io/project.h"
#include "ir/compile.h"
#include "mesh/crossings.h"
#include "mesh/mesh.h"
#include "mesh/program_field.h"
#include "bench_scenes.h"
#include "demo/corpus.h"
#include "demo/hollows.h"
#include "demo/scenes.h"
#include "scene/factories.h"

// Heap bytes in use and their peak, through every operator new of the process.
namespace {
std::atomic<int64_t> g_heap{0}, g_heap_peak{0};

void* counted_alloc(std::size_t n, std::size_t align) {
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                              : std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const int64_t now = g_heap.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed) +
                      static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}
void counted_free(void* p) noexcept {
  if (!p) return;
  g_heap.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n, 0); }
void* operator new[](std::size_t n) { return counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace {

using namespace kvx;
using Clock = std::chrono::steady_clock;

struct Run {
  Mesh mesh;
  MeshStats stats;
  double seconds = 0;      // wall clock
  double cpu_seconds = 0;  // all threads of the process: tells a loaded machine from a slow mesher
  int64_t heap_peak = 0;   // bytes above what was in use before the run
};

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::optional<Run> mesh_once(const Program& program, const ExportSettings& settings, int threads, bool reference) {
  Run run;
  std::optional<Run> out;
  tbb::task_arena arena(threads);
  arena.execute([&] {
    MeshProgress progress;
    const int64_t base = g_heap.load();
    g_heap_peak.store(base);
    auto t0 = Clock::now();
    const double c0 = process_cpu_seconds();
    auto m = reference ? build_mesh_reference(program, settings, progress, &run.stats)
                       : build_mesh(program, settings, progress, &run.stats);
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    run.cpu_seconds = process_cpu_seconds() - c0;
    run.heap_peak = g_heap_peak.load() - base;
    if (!m.ok()) {
      std::fprintf(stderr, "meshing failed: %s\n", m.error().message().c_str());
      return;
    }
    run.mesh = std::move(m).value();
    out = std::move(run);
  });
  return out;
}

void report(const char* label, int threads, const Run& r) {
  const MeshStats& s = r.stats;
  const double tris = static_cast<double>(r.mesh.triangle_count());
  std::printf("%-9s threads %2d: %9zu triangles, %8zu vertices | bricks %llu: %llu sampled, %llu skipped, %llu "
              "re-run (%llu rounds) | %llu evaluations | %.3f s (cpu %.3f s) | heap peak %.1f MB, %.1f bytes per "
              "triangle\n",
              label, threads, r.mesh.triangle_count(), r.mesh.vertex_count(), static_cast<unsigned long long>(s.bricks),
              static_cast<unsigned long long>(s.bricks_sampled), static_cast<unsigned long long>(s.bricks_skipped),
              static_cast<unsigned long long>(s.bricks_rerun), static_cast<unsigned long long>(s.rerun_rounds),
              static_cast<unsigned long long>(s.evaluations), r.seconds, r.cpu_seconds,
              static_cast<double>(r.heap_peak) / 1e6, tris > 0 ? static_cast<double>(r.heap_peak) / tris : 0.0);
  std::printf("%-9s threads %2d: sampling %.3f s, faces %.3f s, weld %.3f s, attributes %.3f s\n", label, threads,
              s.seconds_sampling, s.seconds_faces, s.seconds_weld, s.seconds_attributes);
}

// Watertightness by index and as a slicer sees it.
void report_checks(const Mesh& m) {
  const WeldedCheck w = check_welded(m);
  std::printf("checks: %llu open edges by index; on welded positions %llu edges not used by exactly two triangles, "
              "%llu collapsed and %llu zero-area triangles, %llu edges wound the same way twice; %llu shells (%llu "
              "hollows), the smallest %llu triangles\n",
              static_cast<unsigned long long>(count_open_edges(m)), static_cast<unsigned long long>(w.bad_edges),
              static_cast<unsigned long long>(w.collapsed_triangles),
              static_cast<unsigned long long>(w.zero_area_triangles),
              static_cast<unsigned long long>(w.misoriented_edges), static_cast<unsigned long long>(w.shells),
              static_cast<unsigned long long>(w.inward_shells), static_cast<unsigned long long>(w.smallest_shell));
}

bool same_bits(const Mesh& a, const Mesh& b) {
  auto eq = [](const auto& x, const auto& y) {
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
  };
  return eq(a.positions, b.positions) && eq(a.normals, b.normals) && eq(a.colors, b.colors) &&
         eq(a.materials, b.materials) && eq(a.indices, b.indices);
}

// Triangles lower than this (times the voxel) are slivers.
constexpr double SLIVER_CHECK_VOXELS = 1e-4;

// Lines half a voxel apart, or fewer on big meshes: at most about a million
// lines per axis.
float winding_spacing(const Mesh& m, float voxel) {
  glm::vec3 lo = m.positions.empty() ? glm::vec3(0.0f) : m.positions[0], hi = lo;
  for (const glm::vec3& p : m.positions) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  const glm::vec3 e = hi - lo;
  const float area = std::max({e.x * e.y, e.y * e.z, e.z * e.x});
  return std::max(0.5f * voxel, std::sqrt(area / 1e6f));
}

int usage() {
  std::fprintf(stderr,
               "usage: mesh_bench [--voxel MM] [--no-single] [--no-reference] [--repeat N] [--averaged]\n"
               "                  [--out FILE.stl|.obj|.glb]\n"
               "                  [--scene startup|ring|blobs|sphere|insets|showcase|plate|turned-plate | scene.kvx]\n"
               "       mesh_bench --corpus [--voxel MM] [--random N] [--only TEXT] [--out-dir DIR] [--shifts]\n"
               "       mesh_bench --hollows [--voxel MM] [--only TEXT]\n"
               "       mesh_bench --cavities [--voxel MM] [--random N] [--only TEXT]\n"
               "       mesh_bench --gaps [--voxel MM] [--only TEXT]\n");
  return 2;
}

// Every corpus scene at each voxel: the checks, the size and the time.
int run_corpus(const std::vector<float>& voxels, uint32_t random_count, const std::string& only,
               const std::optional<std::filesystem::path>& out_dir, bool shifts) {
  int failed = 0, pairs = 0;
  uint64_t total_triangles = 0, total_crossing = 0;
  for (const float voxel : voxels) {
    for (const CorpusScene& scene : mesh_corpus(voxel, random_count))
    for (const auto& shift : CORPUS_SHIFTS) {
      if (!shifts && &shift != &CORPUS_SHIFTS[0]) break;
      if (!only.empty() && scene.name.find(only) == std::string::npos) continue;
      auto program = compile_document(scene.doc);
      if (!program.ok()) {
        std::printf("%-28s %5.2f mm: compile failed: %s\n", scene.name.c_str(), static_cast<double>(voxel),
                    program.error().message().c_str());
        ++failed;
        continue;
      }
      auto grid = grid_dims(*program, voxel);
      if (!grid.ok()) continue;
      const ProgramField field{&*program, ATTRIBUTE_FLOOR_VOXELS * voxel, true};
      MeshProgress progress;
      const auto t0 = Clock::now();
      auto mesh = build_mesh_on_grid(field, shifted_grid(*grid, {shift[0], shift[1], shift[2]}), MeshFlags{},
                                     progress);
      const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
      ++pairs;
      if (!mesh.ok()) {
        std::printf("%-28s %5.2f mm: meshing failed: %s\n", scene.name.c_str(), static_cast<double>(voxel),
                    mesh.error().message().c_str());
        ++failed;
        continue;
      }
      const WeldedCheck w = check_welded(*mesh);
      const uint64_t thin = count_thin_triangles(*mesh, SLIVER_CHECK_VOXELS * voxel);
      const WindingCheck wn = check_winding(*mesh, winding_spacing(*mesh, voxel));
      const bool closed = w.bad_edges == 0 && w.zero_area_triangles == 0 && w.misoriented_edges == 0;
      const CrossingCheck cr = check_crossings(*mesh, voxel);
      const VertexStand stand = scene.body ? vertex_stand(*mesh, *program, voxel) : VertexStand{};
      const bool sound = closed && thin == 0 && wn.bad_points == 0 && wn.bad_lines == 0 && cr.crossing_pairs == 0 &&
                         stand.within();
      failed += sound ? 0 : 1;
      total_triangles += mesh->triangle_count();
      total_crossing += cr.crossing_pairs;
      if (shifts) std::printf("shift (%g, %g, %g) ", static_cast<double>(shift[0]), static_cast<double>(shift[1]),
                              static_cast<double>(shift[2]));
      std::printf("%-28s %5.2f mm: %9zu triangles %7.3f s | bad edges %llu, zero-area %llu, misoriented %llu, thin "
                  "%llu | %llu shells (%llu hollows), smallest %llu | winding off 0/1 at %llu of %llu points, on "
                  "%llu of %llu lines, %llu crossing pairs%s%s\n",
                  scene.name.c_str(), static_cast<double>(voxel), mesh->triangle_count(), secs,
                  static_cast<unsigned long long>(w.bad_edges), static_cast<unsigned long long>(w.zero_area_triangles),
                  static_cast<unsigned long long>(w.misoriented_edges), static_cast<unsigned long long>(thin),
                  static_cast<unsigned long long>(w.shells), static_cast<unsigned long long>(w.inward_shells),
                  static_cast<unsigned long long>(w.smallest_shell), static_cast<unsigned long long>(wn.bad_points),
                  static_cast<unsigned long long>(wn.points), static_cast<unsigned long long>(wn.bad_lines),
                  static_cast<unsigned long long>(wn.lines), static_cast<unsigned long long>(cr.crossing_pairs),
                  scene.body ? " | vertices stand" : "", !closed ? "  NOT CLOSED" : sound ? "" : "  FAULTY");
      if (scene.body)
        std::printf("    up to %.4f mm past the body's box at (%.9g, %.9g, %.9g), up to %.4f voxel off the surface at "
                    "(%.9g, %.9g, %.9g)\n",
                    static_cast<double>(stand.past_box), static_cast<double>(stand.past_at.x),
                    static_cast<double>(stand.past_at.y), static_cast<double>(stand.past_at.z),
                    static_cast<double>(stand.off_surface), static_cast<double>(stand.off_at.x),
                    static_cast<double>(stand.off_at.y), static_cast<double>(stand.off_at.z));
      if (wn.bad_lines > 0)
        std::printf("    longest: line along %c at (%.9g, %.9g), winding %d from %.9g to %.9g\n", "xyz"[wn.axis],
                    wn.at[0], wn.at[1], wn.winding, wn.from, wn.to);
      if (cr.crossing_pairs > 0)
        std::printf("    first crossing pair: triangles %llu and %llu at (%.9g, %.9g, %.9g)\n",
                    static_cast<unsigned long long>(cr.first[0]), static_cast<unsigned long long>(cr.first[1]),
                    static_cast<double>(cr.at.x), static_cast<double>(cr.at.y), static_cast<double>(cr.at.z));
      std::fflush(stdout);
      if (out_dir) {
        std::string file = scene.name;
        for (char& ch : file)
          if (ch == ' ') ch = '_';
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "_%g.glb", static_cast<double>(voxel));
        const WriteOptions options{1.0f, MeshFormat::Glb, false};
        if (Status st = write_mesh(*out_dir / (file + suffix), *mesh, options); !st.ok())
          std::fprintf(stderr, "could not write file: %s\n", st.error().c_str());
      }
    }
  }
  std::printf("corpus: %llu triangles, %llu crossing pairs; %d of %d (scene, preset) pairs not closed, with thin "
              "triangles, crossing triangles, with sample points or lines of winding other than 0 or 1, or (bodies "
              "with cuts) with a vertex past the body's box or off the surface\n",
              static_cast<unsigned long long>(total_triangles), static_cast<unsigned long long>(total_crossing), failed,
              pairs);
  return failed == 0 ? 0 : 1;
}

// Every case of the hollows sweep and every corner feature at each voxel:
// the unsound ones, and their count. A corner feature is judged on being
// closed, without crossings and without a piece thinner than the limit.
int run_hollows(const std::vector<float>& voxels, const std::string& only) {
  int failed = 0, cases = 0;
  const auto t0 = Clock::now();
  // The mesh of a case, or nothing (counted and told) when meshing fails.
  const auto mesh_case = [&](const Document& doc, float voxel, const std::string& name) -> std::optional<Mesh> {
    ++cases;
    auto program = compile_document(doc);
    ExportSettings settings;
    settings.voxel_size = voxel;
    MeshProgress progress;
    auto mesh = program.ok() ? build_mesh(*program, settings, progress) : Result<Mesh, MeshError>(err(MeshError::empty()));
    if (mesh.ok()) return std::move(*mesh);
    std::printf("%s at %g mm: meshing failed\n", name.c_str(), static_cast<double>(voxel));
    ++failed;
    return std::nullopt;
  };
  const auto report = [&](const std::string& name, float voxel, const HollowVerdict& h) {
    ++failed;
    std::printf("%s at %g mm:%s %llu crossing pairs, %llu hollows, thinnest piece %.3g voxel, %.3g of %.3g mm³ "
                "of hollow kept\n",
                name.c_str(), static_cast<double>(voxel), h.closed ? "" : " NOT CLOSED,",
                static_cast<unsigned long long>(h.crossing_pairs), static_cast<unsigned long long>(h.inward_shells),
                h.thinnest, h.kept, h.volume);
    std::fflush(stdout);
  };
  for (const float voxel : voxels) {
    for (const HollowCase& c : hollow_sweep()) {
      const std::string name = hollow_case_name(c);
      if (!only.empty() && name.find(only) == std::string::npos) continue;
      const auto mesh = mesh_case(hollow_document(c, voxel), voxel, name);
      if (!mesh) continue;
      const HollowVerdict h = judge_hollow(c, *mesh, voxel);
      if (!h.sound()) report(name, voxel, h);
    }
    for (uint32_t seed = 1; seed <= CORNER_FEATURES; ++seed) {
      const std::string name = corner_feature_name(seed);
      if (!only.empty() && name.find(only) == std::string::npos) continue;
      const auto mesh = mesh_case(corner_feature_document(seed, voxel), voxel, name);
      if (!mesh) continue;
      const HollowVerdict h = judge_mesh(*mesh, voxel, 0.0);
      if (!h.closed || h.crossing_pairs != 0 || h.thinnest < HOLLOW_THINNEST_VOXELS) report(name, voxel, h);
    }
  }
  std::printf("hollows: %d of %d cases unsound (%.1f s)\n", failed, cases,
              std::chrono::duration<double>(Clock::now() - t0).count());
  return failed == 0 ? 0 : 1;
}

// Seeded bodies with one sealed cavity (demo/hollows.h, cavity_body) at each
// voxel, on their own grid and moved by halves, quarters and eighths of a
// voxel: those that lose their cavity, gain another hollow or change its
// volume by more than CAVITY_VOLUME_SLACK, and their count.
int run_cavities(const std::vector<float>& voxels, uint32_t count, const std::string& only) {
  int failed = 0, cases = 0;
  double worst = 0.0;
  const auto t0 = Clock::now();
  for (const float voxel : voxels)
    for (uint32_t seed = 1; seed <= count; ++seed) {
      const CavityBody body = cavity_body(seed, voxel);
      if (!only.empty() && body.name.find(only) == std::string::npos) continue;
      auto program = compile_document(body.doc);
      if (!program.ok()) continue;
      auto grid = grid_dims(*program, voxel);
      if (!grid.ok()) continue;
      const ProgramField field{&*program, ATTRIBUTE_FLOOR_VOXELS * voxel, true};
      for (const auto& s : CAVITY_SHIFTS) {
        ++cases;
        MeshProgress progress;
        auto mesh = build_mesh_on_grid(field, shifted_grid(*grid, {s[0], s[1], s[2]}), MeshFlags{}, progress);
        uint64_t hollows = 0;
        double kept = 0.0;
        if (mesh.ok())
          for (const MeshPiece& p : check_welded(*mesh).pieces)
            if (p.volume < 0.0) {
              ++hollows;
              kept -= p.volume;
            }
        const double off = std::fabs(kept - body.cavity) / body.cavity;
        worst = std::fmax(worst, off);
        if (mesh.ok() && hollows == 1 && off <= CAVITY_VOLUME_SLACK) continue;
        ++failed;
        std::printf("%s at %g mm, grid moved by (%g, %g, %g): %llu hollows, %.4g of %.4g mm³\n", body.name.c_str(),
                    static_cast<double>(voxel), static_cast<double>(s[0]), static_cast<double>(s[1]),
                    static_cast<double>(s[2]), static_cast<unsigned long long>(hollows), kept, body.cavity);
        std::fflush(stdout);
      }
    }
  std::printf("cavities: %d of %d meshes lose or change their cavity; the most a kept one is off: %.1f %% (%.1f s)\n",
              failed, cases, 100.0 * worst, std::chrono::duration<double>(Clock::now() - t0).count());
  return failed == 0 ? 0 : 1;
}


// Every sealed gap of the sweep (demo/hollows.h, sealed_gap_sweep) at each
// voxel and four grid positions: those the grid shows and the mesh lacks,
// and their count, with how many the grid shows and the least share of a
// gap's volume a kept one holds.
int run_gaps(const std::vector<float>& voxels, const std::string& only) {
  int failed = 0, cases = 0, shown = 0;
  double least = 1e30, most = 0.0;
  const auto t0 = Clock::now();
  for (const float voxel : voxels)
    for (const SealedGap& g : sealed_gap_sweep()) {
      const std::string name = sealed_gap_name(g);
      if (!only.empty() && name.find(only) == std::string::npos) continue;
      for (const auto& s : CAVITY_SHIFTS) {
        ++cases;
        const GapMesh m = mesh_sealed_gap(g, voxel, {s[0], s[1], s[2]});
        if (m.shown > 0) {
          ++shown;
          least = std::fmin(least, m.kept_volume / m.volume);
          most = std::fmax(most, m.kept_volume / m.volume);
        }
        if (m.meshed && m.kept == m.shown) continue;
        ++failed;
        std::printf("%s at %g mm, grid moved by (%g, %g, %g): %llu hollows shown, %llu kept, %.4g of %.4g mm³\n",
                    name.c_str(), static_cast<double>(voxel), static_cast<double>(s[0]), static_cast<double>(s[1]),
                    static_cast<double>(s[2]), static_cast<unsigned long long>(m.shown),
                    static_cast<unsigned long long>(m.kept), m.kept_volume, m.volume);
        std::fflush(stdout);
      }
    }
  std::printf("gaps: %d of %d meshes fill a hollow the grid shows; %d show the gap, keeping %.2f to %.2f of its "
              "volume (%.1f s)\n",
              failed, cases, shown, shown ? least : 0.0, most,
              std::chrono::duration<double>(Clock::now() - t0).count());
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ExportSettings settings;
  settings.voxel_size = 0.25f;
  bool single = true, reference = true;
  int repeat = 1;
  std::optional<std::filesystem::path> scene_path, out_path;
  std::string scene_name = "startup";
  bool corpus = false, hollows = false, cavities = false, gaps = false, voxel_given = false, shifts = false;
  uint32_t random_count = 12;
  std::string only;
  std::optional<std::filesystem::path> out_dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--voxel" && i + 1 < argc) {
      settings.voxel_size = std::strtof(argv[++i], nullptr);
      voxel_given = true;
    } else if (a == "--corpus") {
      corpus = true;
    } else if (a == "--hollows") {
      hollows = true;
    } else if (a == "--cavities") {
      cavities = true;
    } else if (a == "--gaps") {
      gaps = true;
    } else if (a == "--shifts") {
      shifts = true;
    } else if (a == "--random" && i + 1 < argc) {
      random_count = static_cast<uint32_t>(std::max(0, std::atoi(argv[++i])));
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--out-dir" && i + 1 < argc) {
      out_dir = argv[++i];
    } else if (a == "--out" && i + 1 < argc) {
      out_path = argv[++i];
    } else if (a == "--scene" && i + 1 < argc) {
      scene_name = argv[++i];
      if (scene_name != "startup" && scene_name != "ring" && scene_name != "blobs" && scene_name != "sphere" &&
          scene_name != "insets" && scene_name != "showcase" && scene_name != "plate" &&
          scene_name != "turned-plate")
        return usage();
    } else if (a == "--no-single") {
      single = false;
    } else if (a == "--no-reference") {
      reference = false;
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--averaged") {
      settings.dual_contouring = false;
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      scene_path = a;
    }
  }

  if (corpus) {
    std::vector<float> voxels(std::begin(CORPUS_VOXELS), std::end(CORPUS_VOXELS));
    if (voxel_given) voxels = {settings.voxel_size};
    return run_corpus(voxels, random_count, only, out_dir, shifts);
  }

  if (hollows || cavities || gaps) {
    std::vector<float> voxels = {1.0f, 0.3f};
    if (voxel_given) voxels = {settings.voxel_size};
    if (gaps) return run_gaps(voxels, only);
    return hollows ? run_hollows(voxels, only) : run_cavities(voxels, random_count, only);
  }

  Document doc;
  if (scene_path) {
    auto loaded = load_project(*scene_path);
    if (!loaded.ok()) {
      std::fprintf(stderr, "cannot load %s: %s\n", scene_path->c_str(), loaded.error().message().c_str());
      return 1;
    }
    doc = std::move(loaded).value();
  } else if (scene_name == "ring") {
    doc = bench::ring_scene();
  } else if (scene_name == "sphere") {
    doc = bench::sphere_scene();
  } else if (scene_name == "blobs") {
    doc = bench::blobs_scene();
  } else if (scene_name == "insets") {
    doc = inset_scene();
  } else if (scene_name == "showcase") {
    doc = showcase_scene();
  } else if (scene_name == "plate" || scene_name == "turned-plate") {
    doc = bench::sealed_plate_scene(settings.voxel_size, scene_name == "turned-plate");
  } else {
    doc = default_scene();
  }
  auto t0 = Clock::now();
  auto program = compile_document(doc);
  if (!program.ok()) {
    std::fprintf(stderr, "compile failed: %s\n", program.error().message().c_str());
    return 1;
  }
  double compile_s = std::chrono::duration<double>(Clock::now() - t0).count();
  auto grid = grid_dims(*program, settings.voxel_size);
  if (!grid.ok()) {
    std::fprintf(stderr, "%s\n", grid.error().message().c_str());
    return 1;
  }
  std::printf("scene %s: %zu instructions (compiled in %.3f s); voxel %g mm, grid %u x %u x %u, %s\n",
              scene_path ? scene_path->c_str() : scene_name.c_str(), program->code.size(), compile_s,
              static_cast<double>(grid->voxel), grid->nx, grid->ny, grid->nz,
              settings.dual_contouring ? "dual contouring" : "averaged vertices");

  const int all = tbb::info::default_concurrency();
  struct Kind {
    const char* label;
    int threads;
    bool reference;
    std::optional<Run> best;
  };
  std::vector<Kind> kinds;
  if (single) kinds.push_back({"fast", 1, false, {}});
  kinds.push_back({"fast", all, false, {}});
  if (reference && single) kinds.push_back({"reference", 1, true, {}});
  if (reference) kinds.push_back({"reference", all, true, {}});
  // Interleaved, so a busy machine slows all kinds alike; the best of each.
  for (int r = 0; r < repeat; ++r) {
    for (Kind& k : kinds) {
      std::optional<Run> run = mesh_once(*program, settings, k.threads, k.reference);
      if (!run) return 1;
      if (!k.best || run->seconds < k.best->seconds) k.best = std::move(run);
    }
  }
  for (const Kind& k : kinds) report(k.label, k.threads, *k.best);
  const Run& first = *kinds.front().best;
  bool all_same = true;
  for (const Kind& k : kinds) all_same = all_same && same_bits(first.mesh, k.best->mesh);
  std::printf("meshes of every run %s\n", all_same ? "bit-identical" : "DIFFER");
  for (const Kind& a : kinds)
    for (const Kind& b : kinds)
      if (a.reference && !b.reference && a.threads == b.threads)
        std::printf("fast path on %d thread%s: %.2fx the reference's speed\n", a.threads, a.threads == 1 ? "" : "s",
                    a.best->seconds / b.best->seconds);
  const Run* many = nullptr;
  for (const Kind& k : kinds)
    if (!k.reference && k.threads == all) many = &*k.best;
  report_checks(many->mesh);

  if (out_path) {
    std::string ext = out_path->extension().string();
    WriteOptions options{1.0f, MeshFormat::Stl, false};
    if (ext == ".obj") options.format = MeshFormat::Obj;
    if (ext == ".glb") options.format = MeshFormat::Glb;
    auto w0 = Clock::now();
    Status s = write_mesh(*out_path, many->mesh, options);
    double ws = std::chrono::duration<double>(Clock::now() - w0).count();
    if (!s.ok()) {
      std::fprintf(stderr, "could not write file: %s\n", s.error().c_str());
      return 1;
    }
    std::printf("wrote %s in %.3f s (%ju bytes)\n", out_path->c_str(), ws,
                static_cast<uintmax_t>(std::filesystem::file_size(*out_path)));
  }
  return 0;
}
