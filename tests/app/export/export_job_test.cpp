// The export job: what it writes (units and axes), what it reports, and every
// way it fails, without a window.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <thread>

#include "export/mesh_export.h"
#include "ir/compile.h"
#include "mesh/mesh.h"
#include "scene/factories.h"
#include "app/export/gate_wait.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// A box of 20 × 10 × 4 mm: its extent tells the axes apart.
std::shared_ptr<const Program> box_program() {
  Document d;
  d.nodes.push_back(new_primitive_node(d, Shape{Shape::Box{{20.0f, 10.0f, 4.0f}}}));
  auto p = compile_document(d);
  EXPECT_TRUE(p.ok());
  return std::make_shared<const Program>(std::move(p.value()));
}

struct JobRun {
  ExportJob job;
  Receiver<ExportResult> receiver;
};

JobRun make_job(fs::path path, ExportSettings settings, std::shared_ptr<const Program> program = box_program()) {
  auto ch = make_channel<ExportResult>();
  JobRun r{{std::move(ch.sender), std::move(path), std::move(program), std::make_shared<MeshProgress>(), settings,
            nullptr},
           std::move(ch.receiver)};
  return r;
}

ExportSettings coarse(MeshFormat format = MeshFormat::Stl) {
  ExportSettings s;
  s.format = format;
  s.voxel_size = 0.5f;
  return s;
}

const MeshStep real_mesher = [](const Program& p, const ExportSettings& s, MeshProgress& progress,
                                 MeshStats& stats) { return build_mesh(p, s, progress, &stats); };

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Files in a folder, temporaries included.
size_t entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(ExportJob, InchesWithYUpConvertEveryVertexAndTheSummaryStaysInMillimetres) {
  test::TempDir dir;
  ExportSettings s = coarse(MeshFormat::Stl);
  s.unit = Unit::Inch;
  s.y_up = true;
  JobRun run = make_job(dir / "box.stl", s);
  run_export_job(std::move(run.job));
  auto result = run.receiver.try_recv();
  ASSERT_TRUE(result);
  ASSERT_TRUE(std::holds_alternative<ExportSummary>(*result)) << std::get<std::string>(*result);
  const ExportSummary& sum = std::get<ExportSummary>(*result);

  // The same mesh, built again (meshing is deterministic).
  MeshProgress progress;
  auto mesh = build_mesh(*box_program(), s, progress);
  ASSERT_TRUE(mesh.ok());
  EXPECT_EQ(sum.path, dir / "box.stl");
  EXPECT_EQ(sum.triangles, mesh->triangle_count());
  EXPECT_EQ(sum.vertices, mesh->vertex_count());
  EXPECT_EQ(sum.open_edges, count_open_edges(*mesh));
  EXPECT_GT(sum.seconds, 0.0f);
  // Model axes and millimetres: longest along x, shortest along z.
  EXPECT_NEAR(sum.size[0] / sum.size[1], 2.0f, 0.1f);
  EXPECT_NEAR(sum.size[1] / sum.size[2], 2.5f, 0.3f);

  // Every written corner is the model position times 1/25.4, mapped (x, y, z) → (x, z, −y).
  const std::string file = bytes_of(dir / "box.stl");
  ASSERT_EQ(file.size(), 84 + 50 * mesh->triangle_count());
  const float k = 0.03937008f;
  for (size_t t = 0; t < mesh->triangle_count(); ++t) {
    for (int c = 0; c < 3; ++c) {
      float w[3];
      std::memcpy(w, file.data() + 84 + 50 * t + 12 + 12 * c, 12);
      const glm::vec3 p = mesh->positions[mesh->indices[3 * t + c]];
      ASSERT_EQ(w[0], p.x * k);
      ASSERT_EQ(w[1], p.z * k);
      ASSERT_EQ(w[2], -(p.y * k));
    }
  }
}

// At 0.5 mm: a block with a dome-shaped slit 0.3 mm thick open below, the
// air a part leaves under it in a ball, whose rings the grid seals into
// hollows that the mesher fills; a block with a pocket spanned by a dome of
// solid 0.1 mm thick, the floor a bore leaves under a bent part, which the
// grid shows in crumbs that the mesher drops; and the plain box, which has
// neither. The summary says how many went and their volume.
TEST(ExportJob, TheSummarySaysWhatHollowsAndCrumbsTheMesherCleared) {
  auto block = [](Document& d) {
    d.nodes.push_back(new_primitive_node(d, Shape{Shape::Box{{20.0f, 20.0f, 10.0f}}}));
  };
  Document slit_doc, skin_doc;
  block(slit_doc);
  Node slit = new_primitive_node(slit_doc, Shape{Shape::Sphere{10.15f}});
  slit.transform.translation = {0.0f, 0.0f, -8.0f};
  slit.modifiers.shell = 0.3f;
  slit.op = CsgOp::Subtract;
  slit_doc.nodes.push_back(std::move(slit));
  block(skin_doc);
  Node pocket = new_primitive_node(skin_doc, Shape{Shape::Box{{16.0f, 16.0f, 12.0f}}});
  pocket.transform.translation = {0.0f, 0.0f, 3.0f};
  pocket.op = CsgOp::Subtract;
  skin_doc.nodes.push_back(std::move(pocket));
  Node skin = new_primitive_node(skin_doc, Shape{Shape::Sphere{14.0f}});
  skin.transform.translation = {0.0f, 0.0f, -12.0f};
  skin.modifiers.shell = 0.05f;
  skin_doc.nodes.push_back(std::move(skin));
  auto program = [](const Document& d) {
    auto compiled = compile_document(d);
    EXPECT_TRUE(compiled.ok());
    return std::make_shared<const Program>(std::move(compiled.value()));
  };
  const struct {
    const char* name;
    std::shared_ptr<const Program> program;
    bool hollows, crumbs;
  } cases[] = {{"the block with the slit", program(slit_doc), true, false},
               {"the block with the skin", program(skin_doc), false, true},
               {"the plain box", box_program(), false, false}};
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobRun run = make_job(dir / "out.stl", coarse(), c.program);
    ExportResult r = export_result(run.job, real_mesher);
    ASSERT_TRUE(std::holds_alternative<ExportSummary>(r)) << std::get<std::string>(r);
    const ExportSummary& sum = std::get<ExportSummary>(r);
    MeshProgress progress;
    MeshStats stats;
    ASSERT_TRUE(build_mesh(*c.program, coarse(), progress, &stats).ok());
    EXPECT_EQ(sum.hollows_filled, stats.hollows_filled);
    EXPECT_EQ(sum.hollow_volume, stats.hollow_volume_filled);
    EXPECT_EQ(sum.hollows_filled > 0, c.hollows);
    EXPECT_EQ(sum.hollow_volume > 0.0, c.hollows);
    EXPECT_EQ(sum.crumbs_dropped, stats.crumbs_dropped);
    EXPECT_EQ(sum.crumb_volume, stats.crumb_volume_dropped);
    EXPECT_EQ(sum.crumbs_dropped > 0, c.crumbs);
    EXPECT_EQ(sum.crumb_volume > 0.0, c.crumbs);
  }
}

TEST(ExportJob, EachFormatGoesToItsWriterAndAnUnknownOneToStl) {
  struct Case {
    MeshFormat format;
    std::string magic;
    size_t at;
  } cases[] = {{MeshFormat::Stl, "Kestrova binary STL", 0},
               {MeshFormat::Obj, "v ", std::string::npos},
               {MeshFormat::Glb, "glTF", 0},
               {static_cast<MeshFormat>(7), "Kestrova binary STL", 0}};
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const fs::path out = dir / ("out" + std::to_string(static_cast<int>(c.format)));
    JobRun run = make_job(out, coarse(c.format));
    ExportResult r = export_result(run.job, real_mesher);
    ASSERT_TRUE(std::holds_alternative<ExportSummary>(r));
    const std::string file = bytes_of(out);
    if (c.at == 0)
      EXPECT_EQ(file.compare(0, c.magic.size(), c.magic), 0);
    else
      EXPECT_NE(file.find("\n" + c.magic), std::string::npos);
  }
}

TEST(ExportJob, FailuresAreTextsAndWriteNothing) {
  test::TempDir dir;
  Document empty;
  auto empty_program = std::make_shared<const Program>(std::move(compile_document(empty).value()));
  struct Case {
    const char* name;
    fs::path path;
    std::shared_ptr<const Program> program;
    float voxel;
    bool cancel;
    std::string text_start;
  } cases[] = {
      {"missing folder", dir / "no such folder" / "a.stl", box_program(), 0.5f, false, "could not write file: "},
      {"empty scene", dir / "b.stl", empty_program, 0.5f, false, "the scene is empty"},
      {"grid too large", dir / "c.stl", box_program(), 0.001f, false, "grid of "},
      {"cancelled before meshing", dir / "d.stl", box_program(), 0.5f, true, "cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobRun run = make_job(c.path, coarse(), c.program);
    run.job.settings.voxel_size = c.voxel;
    run.job.progress->cancel = c.cancel;
    ExportResult r = export_result(run.job, real_mesher);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_TRUE(std::get<std::string>(r).starts_with(c.text_start)) << std::get<std::string>(r);
    EXPECT_FALSE(fs::exists(c.path));
  }
  EXPECT_EQ(entries(dir.path), 0u);
}

// Cancel reaches the job only through the mesher: a mesh that was finished
// before the mesher saw the flag is still written.
// Cancel counts until the file is written: whether the mesher saw it or it
// came after the mesher's last look, nothing is written.
TEST(ExportJob, CancelStopsTheJobUntilTheFileIsWritten) {
  test::TempDir dir;
  auto program = box_program();
  for (bool mesher_finishes : {false, true}) {
    SCOPED_TRACE(mesher_finishes ? "after the mesher's last check (attribute pass)"
                                 : "seen by the mesher (brick and face passes)");
    JobRun run = make_job(dir / "x.stl", coarse(), program);
    ExportResult r = export_result(run.job, [&](const Program& p, const ExportSettings& s, MeshProgress& progress,
                                                MeshStats&) {
      MeshProgress own;
      auto mesh = build_mesh(p, s, own);
      progress.cancel = true;  // Cancel pressed while the mesher runs
      if (!mesher_finishes) return Result<Mesh, MeshError>(err(MeshError::cancelled()));
      return mesh;
    });
    EXPECT_EQ(std::get<std::string>(r), "cancelled");
    EXPECT_EQ(entries(dir.path), 0u);
  }
}

// A job with a write gate holds its built mesh until the window answers:
// dropped, nothing is written; allowed by a frame that began before the mesh
// was ready, it still waits; allowed by a later frame, it writes.
TEST(ExportJob, AGatedJobWritesOnlyWhenTheWindowLetsIt) {
  test::TempDir dir;
  for (bool write : {false, true}) {
    SCOPED_TRACE(write ? "allowed" : "dropped");
    const fs::path out = dir / (write ? "w.stl" : "d.stl");
    JobRun run = make_job(out, coarse());
    auto gate = std::make_shared<WriteGate>();
    run.job.gate = gate;
    const auto before_ready = std::chrono::steady_clock::now();
    std::thread job([&run] { run_export_job(std::move(run.job)); });
    EXPECT_TRUE(test::wait_for_built_mesh(*gate)) << "the mesh was built";
    allow_write(*gate, before_ready);  // a frame that began while the job still meshed
    EXPECT_EQ(gate->state.load(), WriteState::Ready);
    EXPECT_FALSE(run.receiver.try_recv());
    EXPECT_FALSE(fs::exists(out));
    if (write) allow_write(*gate, std::chrono::steady_clock::now());
    else drop_write(*gate);
    job.join();
    auto r = run.receiver.try_recv();
    ASSERT_TRUE(r);
    EXPECT_EQ(std::holds_alternative<ExportSummary>(*r), write);
    EXPECT_EQ(fs::exists(out), write);
    drop_write(*gate);  // too late once written: the file stays
    EXPECT_EQ(gate->state.load(), write ? WriteState::Write : WriteState::Drop);
  }
}

TEST(ExportJob, AnExceptionBecomesTheJobsErrorText) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string text;
  } cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); },
       "not enough memory for this export \u2013 increase the voxel size"},
      {"standard exception", [] { throw std::runtime_error("boom"); }, "unexpected error: boom"},
      {"anything else", [] { throw 42; }, "unexpected error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobRun run = make_job(dir / "x.stl", coarse());
    auto fail = c.fail;
    ExportResult r = export_result(run.job, [&](const Program&, const ExportSettings&, MeshProgress&, MeshStats&) {
      fail();
      return Result<Mesh, MeshError>(err(MeshError::empty()));
    });
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), c.text);
  }
  EXPECT_EQ(entries(dir.path), 0u);
}

TEST(ExportJob, AnAbandonedJobWritesNothing) {
  test::TempDir dir;
  JobRun run = make_job(dir / "a.stl", coarse());
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  run.job.abandoned = abandoned;
  ExportResult r = export_result(run.job, [&](const Program& p, const ExportSettings& s, MeshProgress& progress,
                                              MeshStats&) {
    auto mesh = build_mesh(p, s, progress);
    abandoned->store(true);  // the program closes during the attribute pass
    return mesh;
  });
  EXPECT_EQ(std::get<std::string>(r), "cancelled");
  EXPECT_EQ(entries(dir.path), 0u);
}

}  // namespace
}  // namespace kvx
