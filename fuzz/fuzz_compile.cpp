// Any project file that reads must compile to a sound program or to a
// CompileError: never a crash, a hang or unbounded memory, and every program
// keeps the invariants both interpreters rely on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/json_value.h"
#include "io/project.h"
#include "ir/compile.h"

namespace {

void check(const kvx::Program& p) {
  if (p.code.empty() || p.max_depth == 0 || p.max_depth > kvx::STACK_SIZE) __builtin_trap();
  for (size_t i = 0; i < p.code.size(); ++i) {
    const kvx::Instr& ins = p.code[i];
    auto op = static_cast<kvx::Op>(ins.op);
    if (op == kvx::Op::Bound && (ins.b <= i || ins.b > p.code.size())) __builtin_trap();
    if ((op == kvx::Op::Prim || op == kvx::Op::Field) && ins.b >= p.prim_nodes.size()) __builtin_trap();
    if (op == kvx::Op::Field) {
      if (size_t{ins.c} + 2 > p.fields.size()) __builtin_trap();
      uint64_t n = uint64_t(p.fields[ins.c]) * uint64_t(p.fields[ins.c + 1]);
      if (ins.c + 2 + n > p.fields.size()) __builtin_trap();
    }
  }
  for (const kvx::DecalGpu& d : p.decals)
    if (uint64_t{d.info[0]} + uint64_t{d.info[1]} * d.info[2] > p.decal_pixels.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!kvx::json::valid_utf8(text)) return 0;
  auto doc = kvx::parse_project(text);
  if (!doc.ok()) return 0;
  // Smaller budgets than the application's keep each run quick under the sanitizers.
  kvx::CompileLimits limits;
  limits.instructions = 200'000;
  limits.field_values = 4u << 20;
  limits.decals = 100'000;
  limits.decal_pixels = 4u << 20;
  limits.node_visits = 2u << 20;
  auto prog = kvx::compile_document(*doc, limits);
  if (prog.ok()) check(*prog);
  else (void)prog.error().message();
  return 0;
}
