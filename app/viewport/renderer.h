#pragma once
// The viewport's GPU side: the renderer kept for the life of the window (its
// six buffers, their capacities, the upload generation and the compiled
// programs) and the paint callback the viewport hands the shell each frame,
// which uploads in its prepare step and draws one full-screen triangle over
// the viewport rectangle in its paint step.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "ir/program.h"
#include "ui/gpu.h"
#include "viewport/buffers.h"
#include "viewport/shader.h"
#include "viewport/uniforms.h"
#include "viewport/view_tiles.h"

namespace kvx {

struct RendererGl;  // the GL objects, made by the first prepare (it has a GL context)

// The side in pixels of the windows a new view of a program that passed the
// loop limit is traced in first.
constexpr uint32_t LOOP_SPOT_PIXELS = 64;

struct ViewportRenderer {
  BufferCapacities capacities;
  // program_generation of the arrays in the buffers; all ones until the first upload.
  uint64_t uploaded_generation = std::numeric_limits<uint64_t>::max();
  ShaderFeatures program_features;  // of the uploaded program's code
  ShaderFeatures features;          // of the program in use: the code's and the frame's
  uint64_t binding_rebuilds = 0;    // binding sets built since the start
  uint64_t shader_builds = 0;       // programs compiled since the start
  uint64_t traced_frames = 0;       // paints that sphere-traced the scene (the others reused the picture)
  // Of the last trace, the pixels that used up the loop iterations the driver
  // allows (it counts them for blocks of pixels together), whose loops it
  // may have ended early; such a picture is not shown.
  uint64_t cut_pixels = 0;
  // Traces of windows about where the last picture cut pixels, made before
  // the whole trace of a new view; one cut too, the whole one is not made.
  uint64_t spot_traces = 0;
  double last_build_ms = 0;         // time the last program took to compile and link
  // Each tile of the viewport runs programs cut down to what its rays reach
  // (view_tiles.h); off, every pixel runs the whole program.
  bool tiled = true;
  uint32_t tile_pixels = VIEW_TILE_PIXELS;  // the smallest tile; large viewports get larger ones
  uint64_t tile_plans = 0;           // tile plans made since the start
  uint64_t tile_plans_kept = 0;      // changes of the rays that gave every tile the programs it had
  double last_tile_ms = 0;           // time the last plan took to make and upload
  size_t tile_code_size = 0;         // instructions of the last plan's code (the whole program and the tiles')
  // Mean instructions of the last plan's march, occlusion and shadow programs per tile.
  double tile_march = 0, tile_occlusion = 0, tile_shadow = 0;
  std::string error;                // why the viewport cannot draw (shader, buffer or device limit); empty when fine
  // What the device reads and how long its loops run; a zero is asked of GL
  // (the loop iterations measured) when the first frame sets up. A test may
  // lower a limit before that; KVX_SHADER_LOOP_LIMIT lowers the loops'.
  DeviceLimits limits;
  std::unique_ptr<RendererGl> gl;

  ViewportRenderer();
  ~ViewportRenderer();
  ViewportRenderer(const ViewportRenderer&) = delete;
  ViewportRenderer& operator=(const ViewportRenderer&) = delete;
};

// One frame's paint callback. The program arrays are shared with the App, so
// a callback keeps the arrays it was built with until it is dropped.
struct ViewportCallback {
  std::shared_ptr<const std::vector<Instr>> code;
  std::shared_ptr<const std::vector<float>> fields;
  std::shared_ptr<const std::vector<DecalGpu>> decals;
  std::shared_ptr<const std::vector<uint32_t>> decal_pixels;
  std::shared_ptr<const std::vector<SurfaceGridGpu>> surface_grids;
  Uniforms uniforms;
  uint64_t program_generation = 0;
  // Trace the scene even when the kept picture would do (timing runs).
  bool always_trace = false;

  // Before the interface's render pass: uploads the program arrays when the
  // generation changed, the surface grids and the uniform block.
  void prepare(ui::CallbackResources& resources) const;
  // Inside it: the full-screen triangle over the viewport, shown within the
  // rectangle. The traced picture is kept and shown again while nothing it
  // depends on changed (uniforms, program, surface grids), so frames of the
  // interface alone cost no tracing.
  void paint(const ui::PaintRect& rect, ui::CallbackResources& resources) const;
};

// The shell's paint callback around a shared ViewportCallback.
ui::PaintCallback viewport_paint_callback(std::shared_ptr<const ViewportCallback> cb);

struct RendererInfo {
  std::string renderer_text;  // adapter and back-end, for the status bar and About
  bool target_is_srgb = false;
};

// Creates the renderer and keeps it in the shell's callback resources,
// replacing an earlier one.
RendererInfo create_viewport_renderer(ui::GpuState& gpu);

}  // namespace kvx
