#include "ir/program.h"

#include <fmt/format.h>

#include "ir/compile.h"

namespace kvx {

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
