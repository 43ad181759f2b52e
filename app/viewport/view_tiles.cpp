#include "viewport/view_tiles.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "eval/region.h"

namespace kvx {

namespace {

using V3 = glm::dvec3;

// Tiles along a side of a group that is cut from the whole program at once.
constexpr uint32_t GROUP = 4;

struct Box {
  V3 lo{std::numeric_limits<double>::infinity()}, hi{-std::numeric_limits<double>::infinity()};
  bool empty() const { return !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z); }
  void add(const V3& p) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  Box grown(double g) const { return {lo - V3(g), hi + V3(g)}; }
};

Box intersect(const Box& a, const Box& b) { return {glm::max(a.lo, b.lo), glm::min(a.hi, b.hi)}; }

// The part of segment a→b inside the box, as parameters; none when it misses.
std::optional<std::array<double, 2>> clip_to_box(const V3& a, const V3& b, const Box& box) {
  double s0 = 0, s1 = 1;
  const V3 d = b - a;
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(d[k]) < 1e-300) {
      if (a[k] < box.lo[k] || a[k] > box.hi[k]) return std::nullopt;
      continue;
    }
    double t0 = (box.lo[k] - a[k]) / d[k], t1 = (box.hi[k] - a[k]) / d[k];
    if (t0 > t1) std::swap(t0, t1);
    s0 = std::max(s0, t0);
    s1 = std::min(s1, t1);
    if (s0 > s1) return std::nullopt;
  }
  return std::array<double, 2>{s0, s1};
}

struct Plane {
  V3 n;
  double d = 0;  // inside: n·x ≤ d
};

std::optional<std::array<double, 2>> clip_to_planes(const V3& a, const V3& b, std::span<const Plane> planes) {
  double s0 = 0, s1 = 1;
  for (const Plane& p : planes) {
    const double fa = glm::dot(p.n, a) - p.d, fb = glm::dot(p.n, b) - p.d;
    if (fa > 0 && fb > 0) return std::nullopt;
    if (fa <= 0 && fb <= 0) continue;
    const double s = fa / (fa - fb);
    if (fa > 0)
      s0 = std::max(s0, s);
    else
      s1 = std::min(s1, s);
    if (s0 > s1) return std::nullopt;
  }
  return std::array<double, 2>{s0, s1};
}

// The box around a tile's frustum (the truncated pyramid of its corner rays
// between the near and far planes) where it crosses the scene box: every
// corner of the intersection lies on an edge of one crossing the other.
Box frustum_in_box(const std::array<V3, 4>& near_c, const std::array<V3, 4>& far_c, const Box& scene) {
  V3 centre(0);
  for (int i = 0; i < 4; ++i) centre += near_c[i] + far_c[i];
  centre /= 8.0;
  std::array<Plane, 6> planes;
  auto plane = [&](const V3& a, const V3& b, const V3& c) {
    V3 n = glm::cross(b - a, c - a);
    if (glm::dot(n, centre - a) > 0) n = -n;
    const double len = glm::length(n);
    n = len > 0 ? n / len : V3(0);
    return Plane{n, glm::dot(n, a) + 1e-9 * (1.0 + glm::length(a))};
  };
  planes[0] = plane(near_c[0], near_c[1], near_c[2]);
  planes[1] = plane(far_c[0], far_c[1], far_c[2]);
  for (int i = 0; i < 4; ++i) planes[2 + i] = plane(near_c[i], near_c[(i + 1) % 4], far_c[i]);

  Box out;
  auto take = [&](const V3& a, const V3& b, const std::optional<std::array<double, 2>>& s) {
    if (!s) return;
    out.add(a + (*s)[0] * (b - a));
    out.add(a + (*s)[1] * (b - a));
  };
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    take(near_c[i], far_c[i], clip_to_box(near_c[i], far_c[i], scene));
    take(near_c[i], near_c[j], clip_to_box(near_c[i], near_c[j], scene));
    take(far_c[i], far_c[j], clip_to_box(far_c[i], far_c[j], scene));
  }
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (int c = 0; c < 4; ++c) {
      V3 a, b;
      a[u] = b[u] = (c & 1) ? scene.hi[u] : scene.lo[u];
      a[v] = b[v] = (c & 2) ? scene.hi[v] : scene.lo[v];
      a[axis] = scene.lo[axis];
      b[axis] = scene.hi[axis];
      take(a, b, clip_to_planes(a, b, planes));
    }
  }
  return out;
}

Aabb to_aabb(const Box& b) {
  // Rounded outwards to single precision.
  Aabb a;
  for (int k = 0; k < 3; ++k) {
    a.min[k] = std::nextafter(static_cast<float>(b.lo[k]), -std::numeric_limits<float>::infinity());
    a.max[k] = std::nextafter(static_cast<float>(b.hi[k]), std::numeric_limits<float>::infinity());
  }
  return a;
}

// The three regions of a tile: the box each of its programs serves and the
// cull floors used there.
enum { MARCH = 0, OCCLUSION = 1, SHADOW = 2, REGIONS = 3 };
struct TileRegions {
  bool misses = false;  // no ray of the tile crosses the scene box
  std::array<Box, REGIONS> box;
  std::array<FloorRange, REGIONS> floors;
};

// The block's inputs in double precision.
struct View {
  glm::dmat4 inv;
  double rect_w = 1, rect_h = 1;
  double pixel_angle = 0, ortho_pixel = 0, ao = 0;
  Box scene;  // the scene box as the march clips rays to it
  Box bounds;
  bool shadows = false, light_follows = false;
  V3 right{0}, up{0}, light{0, 0, 1};

  V3 unproject(double x, double y, double z) const {
    const glm::dvec4 p = inv * glm::dvec4(x, y, z, 1.0);
    return V3(p) / p.w;
  }
  double footprint(double t) const { return pixel_angle * t + ortho_pixel; }
  V3 key_for(const V3& rd) const {
    if (!light_follows) return light;
    const V3 k = -0.45 * right + 0.75 * up - 0.5 * rd + V3(0, 0, 0.35);
    const double len = glm::length(k);
    return len > 0 ? k / len : V3(0, 0, 1);
  }
};

TileRegions tile_regions(const View& view, double x0, double y0, double x1, double y1) {
  TileRegions out;
  std::array<V3, 4> near_c, far_c, dirs;
  const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    const double nx = 2.0 * xs[i] / view.rect_w - 1.0, ny = 1.0 - 2.0 * ys[i] / view.rect_h;
    near_c[i] = view.unproject(nx, ny, 0.0);
    far_c[i] = view.unproject(nx, ny, 1.0);
    dirs[i] = glm::normalize(far_c[i] - near_c[i]);
  }
  const Box seen = frustum_in_box(near_c, far_c, view.scene);
  if (seen.empty()) {
    out.misses = true;
    return out;
  }
  // How far along its ray a point of the box can be: the cull floors and
  // the steps around a hit grow with it.
  double t_max = 0;
  for (const V3& c : near_c)
    for (int k = 0; k < 8; ++k) {
      const V3 corner((k & 1) ? seen.hi.x : seen.lo.x, (k & 2) ? seen.hi.y : seen.lo.y,
                      (k & 4) ? seen.hi.z : seen.lo.z);
      t_max = std::max(t_max, glm::length(corner - c));
    }
  t_max = t_max * 1.01 + 1e-3;
  const double size = glm::length(view.scene.hi - view.scene.lo);
  const double slack = 1e-5 * (1.0 + size + glm::length(seen.hi) + glm::length(seen.lo));
  // The march's floors are 4·eps (eps = footprint / 2, at least 5e-6); the
  // normal's and the surface's 8·eps (eps = footprint, at least 1e-4).
  const double eps_hit = std::max(view.footprint(t_max), 1e-4);
  out.floors[MARCH] = {static_cast<float>(2.0 * std::max(view.ortho_pixel, 1e-5) * 0.999),
                       static_cast<float>(8.0 * eps_hit * 1.001)};
  // A hit lies within a few eps of the ray's box; the normal's taps reach eps / 2 further.
  const Box hits = seen.grown(4.0 * eps_hit + slack);
  out.box[MARCH] = hits;

  // Occlusion taps reach h ≤ max(0.27 s, 20 eps) along the normal with the
  // floor s = max(ao distance, 40 eps).
  const double s_max = std::max(view.ao, 40.0 * eps_hit);
  const double reach = std::max(0.27 * s_max, 20.0 * eps_hit) * 1.01 + slack;
  out.box[OCCLUSION] = hits.grown(reach);
  out.floors[OCCLUSION] = {static_cast<float>(view.ao * 0.999), static_cast<float>(s_max * 1.001)};

  if (!view.shadows) return out;
  // Shadow rays start s0 = max(6 eps, 0.02 · ao distance) off the surface and
  // run towards the key light for at most 12 · ao distance, or to where they
  // leave the scene box; their floor is that length.
  const Box start = hits.grown(std::max(6.0 * eps_hit, 0.02 * view.ao) * 1.01 + slack);
  V3 mid = glm::normalize(dirs[0] + dirs[1] + dirs[2] + dirs[3]);
  const V3 key = view.key_for(mid);
  double spread = 0;  // how far the light's direction strays over the tile, with room to spare
  for (const V3& d : dirs) spread = std::max(spread, glm::length(view.key_for(d) - key));
  spread = 2.0 * spread + 1e-6;
  double length = 12.0 * view.ao;
  if (!view.bounds.empty()) {
    for (int k = 0; k < 3; ++k) {
      if (key[k] - spread > 0)
        length = std::min(length, (view.bounds.hi[k] - start.lo[k]) / (key[k] - spread));
      else if (key[k] + spread < 0)
        length = std::min(length, (start.hi[k] - view.bounds.lo[k]) / -(key[k] + spread));
    }
  }
  length = std::max(length, 0.0) * 1.01 + slack;
  const double first = std::max(6.0 * eps_hit, 0.02 * view.ao) * 1.01;
  const double along = std::max(length, first);
  Box swept = start;
  swept.add(start.lo + along * key);
  swept.add(start.hi + along * key);
  swept = swept.grown(along * spread);
  // The rays stop at the scene box (their starts may lie just outside it).
  Box keep = view.bounds.grown(first + slack);
  keep.add(start.lo);
  keep.add(start.hi);
  swept = intersect(swept, keep);
  out.box[SHADOW] = swept;
  out.floors[SHADOW] = {0.0f, static_cast<float>(length * 1.001)};
  return out;
}

// FNV-1a over a program's 64-bit words.
uint64_t code_hash(std::span<const Instr> code) {
  uint64_t h = 1469598103934665603ull;
  for (const Instr& in : code) {
    uint64_t words[sizeof(Instr) / 8];
    std::memcpy(words, &in, sizeof words);
    for (uint64_t w : words) h = (h ^ w) * 1099511628211ull;
  }
  return h;
}

}  // namespace

Uniforms view_tile_key(const Uniforms& u) {
  Uniforms k = u;
  k.cam_pos.w = 0;    // surface-grid count
  k.bounds_max.w = 0;  // decal count
  k.sel.x = k.sel.y = 0;
  k.sel.w &= FLAG_SHADOWS;
  k.highlight = {};
  k.sky_top = k.sky_bottom = k.fog_color = {};
  k.light_dir.w = 0;
  k.env_params.x = k.env_params.y = k.env_params.w = 0;
  return k;
}

namespace {

// The view of a block, when its scene box is finite (nothing can be cut otherwise).
std::optional<View> view_of(const Uniforms& u) {
  if (!(u.bounds_min.w > 0.5f && u.bounds_min.w <= 1.5f)) return std::nullopt;
  View view;
  view.inv = glm::dmat4(u.inv_view_proj);
  view.rect_w = std::max<double>(u.rect.z, 1.0);
  view.rect_h = std::max<double>(u.rect.w, 1.0);
  view.pixel_angle = u.params.x;
  view.ortho_pixel = u.params.y;
  view.ao = u.params.z;
  view.bounds = {V3(glm::vec3(u.bounds_min)), V3(glm::vec3(u.bounds_max))};
  view.scene = view.bounds.grown(0.01 + 1e-4);
  view.shadows = (u.sel.w & FLAG_SHADOWS) != 0;
  view.light_follows = u.env_params.z > 0.5f;
  view.right = V3(glm::vec3(u.cam_right));
  view.up = V3(glm::vec3(u.cam_up));
  const glm::vec3 l(u.light_dir);
  view.light = glm::length(l) > 0 ? glm::normalize(V3(l)) : V3(0, 0, 1);
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(view.scene.lo[k]) || !std::isfinite(view.scene.hi[k])) return std::nullopt;
  return view;
}

// Every tile's regions, row by row. The picture's pixel (x, y) samples
// window points x + 0.5 ± 0.375 from the viewport's corner, shifted by less
// than a pixel where the corner is not whole: a pixel of margin holds them all.
std::vector<TileRegions> all_tile_regions(const View& view, int width, int height, uint32_t tile, uint32_t cols,
                                          uint32_t rows) {
  std::vector<TileRegions> regions(static_cast<size_t>(cols) * rows);
  tbb::parallel_for(size_t{0}, regions.size(), [&](size_t i) {
    const double tx = static_cast<double>(i % cols) * tile, ty = static_cast<double>(i / cols) * tile;
    regions[i] = tile_regions(view, tx - 1.0, ty - 1.0, std::min<double>(tx + tile, width) + 1.0,
                              std::min<double>(ty + tile, height) + 1.0);
  });
  return regions;
}

// One tile program as the first pass of the plan sees it: its length and hash.
struct ProgramKey {
  uint64_t hash = 0;
  uint32_t count = 0;
  bool operator==(const ProgramKey&) const = default;
};
struct ProgramKeyHash {
  size_t operator()(const ProgramKey& k) const { return static_cast<size_t>(k.hash ^ (uint64_t{k.count} << 40)); }
};

}  // namespace

ViewTilePlan plan_view_tiles(const Instr* code, size_t count, const Uniforms& u, int width, int height,
                             uint32_t tile_pixels, size_t code_cap, const ViewTilePlan* previous) {
  ViewTilePlan plan;
  plan.code.assign(code, code + count);
  const std::optional<View> maybe_view = view_of(u);
  if (!maybe_view || width <= 0 || height <= 0 || tile_pixels == 0 || count == 0) return plan;
  const View& view = *maybe_view;

  const uint32_t cols = (static_cast<uint32_t>(width) + tile_pixels - 1) / tile_pixels;
  const uint32_t rows = (static_cast<uint32_t>(height) + tile_pixels - 1) / tile_pixels;
  const std::span<const Instr> whole(code, count);
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, u.sel.z));
  const Program none;
  const std::vector<TileRegions> regions = all_tile_regions(view, width, height, tile_pixels, cols, rows);
  const size_t tiles = regions.size();
  const int kinds = view.shadows ? 3 : 2;
  std::vector<std::array<Aabb, REGIONS>> boxes(tiles);
  for (size_t i = 0; i < tiles; ++i)
    for (int k = 0; k < REGIONS; ++k) boxes[i][k] = to_aabb(regions[i].box[k]);
  // The previous plan can stay only if it was made for the same program and tiles.
  if (previous && !(previous->tile == tile_pixels && previous->cols == cols && previous->rows == rows &&
                    previous->table.size() == tiles * VIEW_TILE_WORDS && previous->code.size() >= n &&
                    std::memcmp(previous->code.data(), code, size_t(n) * sizeof(Instr)) == 0))
    previous = nullptr;

  // Cut in two steps: a program for each group of tiles from the whole one,
  // then each tile's from its group's (a region program serves any box and
  // floors inside its own), so the long program is walked once per group.
  // `each` sees every cut tile program of a group, in scratch memory that the
  // next program reuses: a large scene's tiles hold hundreds of megabytes of
  // programs, more than the plan keeps.
  const uint32_t gcols = (cols + GROUP - 1) / GROUP, grows = (rows + GROUP - 1) / GROUP;
  const std::array<RegionUse, REGIONS> uses{RegionUse::Hits, RegionUse::Distances, RegionUse::Distances};
  auto cut_all = [&](auto&& wanted, auto&& each) {
    tbb::parallel_for(size_t{0}, static_cast<size_t>(gcols) * grows * kinds, [&](size_t job) {
      const int k = static_cast<int>(job % kinds);
      const size_t group = job / kinds;
      const uint32_t gx = static_cast<uint32_t>(group % gcols) * GROUP,
                     gy = static_cast<uint32_t>(group / gcols) * GROUP;
      Box hull;
      FloorRange floors{std::numeric_limits<float>::infinity(), 0.0f};
      bool any = false;
      for (uint32_t y = gy; y < std::min(gy + GROUP, rows); ++y)
        for (uint32_t x = gx; x < std::min(gx + GROUP, cols); ++x) {
          const size_t i = static_cast<size_t>(y) * cols + x;
          const TileRegions& r = regions[i];
          if (r.misses) continue;
          hull.add(r.box[k].lo);
          hull.add(r.box[k].hi);
          floors.lo = std::min(floors.lo, r.floors[k].lo);
          floors.hi = std::max(floors.hi, r.floors[k].hi);
          any = any || wanted(i, k);
        }
      if (hull.empty() || !any) return;
      RegionProgram group_program;
      group_program.code.reserve(n);
      specialise_for_box(none, whole.first(n), to_aabb(hull), floors, group_program, uses[k]);
      RegionProgram scratch;
      scratch.code.reserve(group_program.code.size());
      for (uint32_t y = gy; y < std::min(gy + GROUP, rows); ++y)
        for (uint32_t x = gx; x < std::min(gx + GROUP, cols); ++x) {
          const size_t i = static_cast<size_t>(y) * cols + x;
          if (regions[i].misses || !wanted(i, k)) continue;
          specialise_for_box(none, group_program.code, boxes[i][k], regions[i].floors[k], scratch, uses[k]);
          each(job, i, k, std::span<const Instr>(scratch.code));
        }
    });
  };

  // 1. Each tile program's length and hash, and whether the previous plan
  // gives the tile the same program (or the whole one, which serves all).
  // Each group keeps a copy of its distinct programs while the copies fit
  // within the cap (all of them for most scenes): the passes after cut
  // again only the programs not kept.
  struct Copy {
    size_t job = 0, base = 0;
    bool kept = false;
  };
  std::vector<std::array<ProgramKey, REGIONS>> keys(tiles);
  std::vector<uint8_t> changed(tiles * REGIONS, 0);
  const size_t jobs = static_cast<size_t>(gcols) * grows * kinds;
  std::vector<std::vector<Instr>> job_copies(jobs);
  std::vector<std::vector<std::pair<ProgramKey, size_t>>> job_held(jobs);  // each copy's key and place
  std::vector<Copy> copies(tiles * REGIONS);
  std::atomic<size_t> copied{0};
  cut_all([](size_t, int) { return true; },
          [&](size_t job, size_t i, int k, std::span<const Instr> prog) {
            const size_t at = i * REGIONS + static_cast<size_t>(k);
            const ProgramKey key{code_hash(prog), static_cast<uint32_t>(prog.size())};
            keys[i][k] = key;
            // A program another tile of the group has is not copied again.
            std::vector<Instr>& held = job_copies[job];
            for (const auto& [other, base] : job_held[job])
              if (other == key && std::memcmp(held.data() + base, prog.data(), prog.size() * sizeof(Instr)) == 0) {
                copies[at] = {job, base, true};
                break;
              }
            if (!copies[at].kept && copied.fetch_add(prog.size()) + prog.size() <= code_cap) {
              copies[at] = {job, held.size(), true};
              job_held[job].emplace_back(key, held.size());
              held.insert(held.end(), prog.begin(), prog.end());
            }
            if (!previous) return;
            const uint32_t base = previous->table[i * VIEW_TILE_WORDS + 2 * k];
            const uint32_t had = previous->table[i * VIEW_TILE_WORDS + 2 * k + 1];
            const bool whole_before = base == 0 && had == n;
            changed[at] = !whole_before &&
                          (had != prog.size() || size_t(base) + had > previous->code.size() ||
                           std::memcmp(previous->code.data() + base, prog.data(), prog.size() * sizeof(Instr)) != 0);
          });
  // A change of the rays that keeps every tile's programs keeps the plan
  // (a tile whose rays miss the scene box needs none).
  if (previous && std::none_of(changed.begin(), changed.end(), [](uint8_t c) { return c != 0; })) {
    plan.code.clear();
    plan.same_as_previous = true;
    return plan;
  }

  // 2. Which distinct programs the plan holds: cheapest per tile first, until
  // the cap; a tile whose program is left out runs the whole program. Each
  // is stored where its first tile comes, in tile order.
  struct Distinct {
    size_t first = 0;  // tile * REGIONS + kind
    uint32_t uses = 0;
    bool kept = false;
    CodeSpan span;
  };
  std::vector<Distinct> distinct;
  std::unordered_map<ProgramKey, size_t, ProgramKeyHash> index;
  std::vector<int64_t> which(tiles * REGIONS, -1);  // a tile program's entry in `distinct`, -1 for none
  for (size_t i = 0; i < tiles; ++i) {
    if (regions[i].misses) continue;
    for (int k = 0; k < kinds; ++k) {
      if (keys[i][k].count == 0) continue;  // nothing to store: the tile's rays meet nothing there
      auto [it, added] = index.try_emplace(keys[i][k], distinct.size());
      if (added) distinct.push_back({i * REGIONS + static_cast<size_t>(k), 0, false, {}});
      ++distinct[it->second].uses;
      which[i * REGIONS + static_cast<size_t>(k)] = static_cast<int64_t>(it->second);
    }
  }
  auto count_of = [&](const Distinct& d) { return keys[d.first / REGIONS][d.first % REGIONS].count; };
  std::vector<size_t> order(distinct.size());
  for (size_t d = 0; d < order.size(); ++d) order[d] = d;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return uint64_t{count_of(distinct[a])} * distinct[b].uses < uint64_t{count_of(distinct[b])} * distinct[a].uses;
  });
  size_t room = code_cap;
  for (size_t d : order) {
    const uint32_t c = count_of(distinct[d]);
    if (c > room) continue;
    room -= c;
    distinct[d].kept = true;
  }
  size_t total = plan.code.size();
  for (Distinct& d : distinct)
    if (d.kept) {
      d.span = {static_cast<uint32_t>(total), count_of(d)};
      total += d.span.count;
    }
  plan.code.resize(total);

  // 3. The kept programs into their places, from their first tiles.
  auto kept_at = [&](size_t i, int k) -> const Distinct* {
    const int64_t d = which[i * REGIONS + static_cast<size_t>(k)];
    return d >= 0 && distinct[d].kept ? &distinct[d] : nullptr;
  };
  auto first_of = [&](size_t i, int k) {
    const Distinct* d = kept_at(i, k);
    return d && d->first == i * REGIONS + static_cast<size_t>(k);
  };
  // `fn` for each tile program that `wanted` names: its copy, or cut again.
  auto each_program = [&](auto&& wanted, auto&& fn) {
    tbb::parallel_for(size_t{0}, tiles * REGIONS, [&](size_t at) {
      const size_t i = at / REGIONS;
      const int k = static_cast<int>(at % REGIONS);
      if (copies[at].kept && wanted(i, k))
        fn(size_t{0}, i, k, std::span<const Instr>(job_copies[copies[at].job]).subspan(copies[at].base, keys[i][k].count));
    });
    cut_all([&](size_t i, int k) { return !copies[i * REGIONS + static_cast<size_t>(k)].kept && wanted(i, k); }, fn);
  };
  std::vector<uint8_t> broken(distinct.size(), 0);  // its first tile's cut came out another length
  each_program(first_of, [&](size_t, size_t i, int k, std::span<const Instr> prog) {
    const int64_t d = which[i * REGIONS + static_cast<size_t>(k)];
    const CodeSpan span = distinct[d].span;
    if (prog.size() != span.count) {
      broken[d] = 1;
      return;
    }
    std::copy(prog.begin(), prog.end(), plan.code.begin() + span.base);
  });
  // 4. Tiles that share a program make sure theirs is the same, not just of
  // the same hash and length; one that differs runs the whole program.
  std::vector<uint8_t> differs(tiles * REGIONS, 0);
  auto shares = [&](size_t i, int k) { return kept_at(i, k) && !first_of(i, k); };
  each_program(shares, [&](size_t, size_t i, int k, std::span<const Instr> prog) {
    const CodeSpan span = kept_at(i, k)->span;
    differs[i * REGIONS + static_cast<size_t>(k)] =
        prog.size() != span.count ||
        std::memcmp(plan.code.data() + span.base, prog.data(), prog.size() * sizeof(Instr)) != 0;
  });
  job_copies = {};
  job_held = {};

  plan.table.assign(tiles * VIEW_TILE_WORDS, 0);
  const CodeSpan all{0, n};
  for (size_t i = 0; i < tiles; ++i) {
    std::array<CodeSpan, REGIONS> spans{};
    if (!regions[i].misses)
      for (int k = 0; k < REGIONS; ++k) {
        const size_t at = i * REGIONS + static_cast<size_t>(k);
        const Distinct* d = kept_at(i, k);
        if (k < kinds && keys[i][k].count == 0) continue;  // an empty program: nothing there
        spans[k] = k < kinds && d && !broken[which[at]] && !differs[at] ? d->span : all;
      }
    plan.march_instructions += spans[MARCH].count;
    plan.occlusion_instructions += spans[OCCLUSION].count;
    plan.shadow_instructions += spans[SHADOW].count;
    const uint32_t words[VIEW_TILE_WORDS] = {spans[MARCH].base,     spans[MARCH].count, spans[OCCLUSION].base,
                                             spans[OCCLUSION].count, spans[SHADOW].base, spans[SHADOW].count,
                                             0,                      0};
    std::copy(words, words + VIEW_TILE_WORDS, plan.table.begin() + static_cast<std::ptrdiff_t>(i * VIEW_TILE_WORDS));
  }
  plan.tile = tile_pixels;
  plan.cols = cols;
  plan.rows = rows;
  return plan;
}

}  // namespace kvx
