#pragma once
// The scene compiler: Document -> Program. Walks the node lists in order,
// combines siblings with Csg, places arrays and linked components, guards
// every block with a culling Bound and turns Inset groups into conform blocks.
#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "ir/program.h"
#include "scene/types.h"

namespace kvx {

// An Instance met deeper than this many Instance levels compiles to Empty, so
// a component that (indirectly) contains itself still compiles.
constexpr uint32_t MAX_INSTANCE_DEPTH = 16;

// Budgets that keep a crafted document (nested arrays of instances of arrays)
// from exhausting memory or time. Compiling stops as soon as one is exceeded.
constexpr size_t MAX_PROGRAM_INSTRUCTIONS = 4'000'000;
constexpr size_t MAX_FIELD_VALUES = size_t{32} << 20;   // 128 MiB of f32
constexpr size_t MAX_DECALS = size_t{1} << 20;          // 80 MiB of records
constexpr size_t MAX_DECAL_PIXELS = size_t{32} << 20;   // 128 MiB of RGBA8
// Nodes looked at, compiled or not: bounds the time spent on huge lists of
// invisible nodes repeated by arrays around them.
constexpr size_t MAX_NODE_VISITS = size_t{64} << 20;

struct CompileLimits {
  size_t instructions = MAX_PROGRAM_INSTRUCTIONS;
  size_t field_values = MAX_FIELD_VALUES;
  size_t decals = MAX_DECALS;
  size_t decal_pixels = MAX_DECAL_PIXELS;
  size_t node_visits = MAX_NODE_VISITS;
};

// Never throws for bad input: the only failures are a stack deeper than
// STACK_SIZE and an exceeded budget. Media that cannot be read compile as
// their built-in substitutes.
Result<Program, CompileError> compile_document(const Document& doc, const CompileLimits& limits = {});

}  // namespace kvx
