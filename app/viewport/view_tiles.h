#pragma once
// The viewport cut into square tiles of pixels, each with programs cut down
// to what its pixels' rays can reach, so that a pixel's cost follows what it
// sees rather than the length of the whole program. Made on the CPU when the
// camera, the viewport or the program changes; pure, the renderer uploads it.
//
// Every tile has three programs, each a region program (core/eval) of the
// whole one for a box and the cull floors its evaluations use there, so each
// gives the whole program's distance bits at every point it is asked about:
//  - march: the tile's frustum inside the scene box, for the ray march, the
//    normal and the surface's colour and material;
//  - occlusion: that box grown by the reach of the occlusion taps;
//  - shadow: that box swept towards the key light for the shadow ray's length.
// What leaves these boxes (glass, translucency) runs the whole program.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ir/program.h"
#include "viewport/uniforms.h"

namespace kvx {

// Pixels along a tile's side.
constexpr uint32_t VIEW_TILE_PIXELS = 32;

// Where one program lies in the plan's code: `count` instructions from `base`.
struct CodeSpan {
  uint32_t base = 0, count = 0;
};

// Instructions a plan's tiles may hold besides the whole program (32 MB of
// code): a large scene's tiles would otherwise take hundreds of megabytes.
// The programs that cost least per tile come first; a tile whose program is
// left out runs the whole program there.
constexpr size_t VIEW_TILE_CODE_CAP = size_t{1} << 18;

struct ViewTilePlan {
  uint32_t tile = 0;            // pixels along a tile's side
  uint32_t cols = 0, rows = 0;  // 0 columns: no tiles, every pixel runs the whole program
  // The whole program first, then every distinct tile program once.
  std::vector<Instr> code;
  // Per tile (row by row from the viewport's top left), eight words: march,
  // occlusion and shadow spans, then two zeros.
  std::vector<uint32_t> table;
  // Made with a previous plan whose every tile program came out the same:
  // that plan serves (this one holds no code and no table).
  bool same_as_previous = false;
  // Sums of the tiles' program lengths, for reports.
  size_t march_instructions = 0, occlusion_instructions = 0, shadow_instructions = 0;
};

constexpr size_t VIEW_TILE_WORDS = 8;

// The plan for a viewport of `width` × `height` picture pixels traced with
// the block `u` and the program `code` (whose length u.sel.z is). Without a
// finite scene box nothing can be cut: the plan has no tiles.
// With a `previous` plan (of the same program and tiles; another is not
// looked at), a change of the view that gives every tile the programs it
// has there keeps that plan: the result is then marked same_as_previous.
ViewTilePlan plan_view_tiles(const Instr* code, size_t count, const Uniforms& u, int width, int height,
                             uint32_t tile_pixels = VIEW_TILE_PIXELS, size_t code_cap = VIEW_TILE_CODE_CAP,
                             const ViewTilePlan* previous = nullptr);

// What a plan depends on besides the program: the uniform block with the
// parts that do not move a ray or a cull floor (selection, colours, fog)
// cleared, so a change of those keeps the plan.
Uniforms view_tile_key(const Uniforms& u);

}  // namespace kvx
