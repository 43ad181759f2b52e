#include "ir/program.h"

#include <fmt/format.h>

#include <cstring>

#include "ir/compile.h"

namespace kvx {

namespace {

// Bit for bit, as the GPU receives them (so 0 and -0 differ).
template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool same_bounds(const Bounds& a, const Bounds& b) {
  return a.kind == b.kind && std::memcmp(&a.min, &b.min, sizeof a.min) == 0 &&
         std::memcmp(&a.max, &b.max, sizeof a.max) == 0;
}

}  // namespace

bool same_program(const Program& a, const Program& b) {
  if (!same_bytes(a.code, b.code) || !same_bytes(a.fields, b.fields) || !same_bytes(a.decals, b.decals) ||
      !same_bytes(a.decal_pixels, b.decal_pixels) || a.prim_nodes != b.prim_nodes || a.max_depth != b.max_depth ||
      !same_bounds(a.bounds, b.bounds) || a.node_prims.size() != b.node_prims.size() ||
      a.node_bounds.size() != b.node_bounds.size())
    return false;
  for (const auto& [id, r] : a.node_prims) {
    auto it = b.node_prims.find(id);
    if (it == b.node_prims.end() || it->second.start != r.start || it->second.end != r.end) return false;
  }
  for (const auto& [id, bounds] : a.node_bounds) {
    auto it = b.node_bounds.find(id);
    if (it == b.node_bounds.end() || !same_bounds(it->second, bounds)) return false;
  }
  return true;
}

std::string CompileError::message() const {
  auto max_or = [&](size_t fallback) { return limit != 0 ? limit : fallback; };
  switch (kind) {
    case Kind::TooDeep:
      return fmt::format("scene nesting too deep ({} stack slots, max {})", count, max_or(STACK_SIZE));
    case Kind::TooLarge:
      return fmt::format("scene too large ({} instructions, max {})", count, max_or(MAX_PROGRAM_INSTRUCTIONS));
    case Kind::TooManyFieldValues:
      return fmt::format("scene too large ({} field values, max {})", count, max_or(MAX_FIELD_VALUES));
    case Kind::TooManyDecals:
      return fmt::format("scene too large ({} decals, max {})", count, max_or(MAX_DECALS));
    case Kind::TooManyDecalPixels:
      return fmt::format("scene too large ({} decal pixels, max {})", count, max_or(MAX_DECAL_PIXELS));
    case Kind::TooManyNodeVisits:
      return fmt::format("scene too large ({} node visits, max {})", count, max_or(MAX_NODE_VISITS));
  }
  return "scene cannot be compiled";
}

}  // namespace kvx
