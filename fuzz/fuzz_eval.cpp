// Any instruction words, field pool and point given to the interpreter must
// run to an end without touching memory outside the program, and the
// distance-only path must agree with the full path bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "eval/eval.h"

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Layout: point (3 f32), floor (f32), up to 64 instructions, the rest as the field pool.
  if (size < 16) return 0;
  float head[4];
  std::memcpy(head, data, sizeof head);
  data += 16;
  size -= 16;

  kvx::Program prog;
  const size_t n = std::min<size_t>(size / sizeof(kvx::Instr), 64);
  prog.code.resize(n);
  if (n > 0) std::memcpy(prog.code.data(), data, n * sizeof(kvx::Instr));
  data += n * sizeof(kvx::Instr);
  size -= n * sizeof(kvx::Instr);
  prog.fields.resize(size / sizeof(float));
  if (!prog.fields.empty()) std::memcpy(prog.fields.data(), data, prog.fields.size() * sizeof(float));
  prog.bounds = kvx::Bounds::infinite();

  const glm::vec3 p{head[0], head[1], head[2]};
  const float floor = head[3];
  for (const glm::vec3& off : {glm::vec3(0), glm::vec3(0.5f, -1, 2), glm::vec3(-7, 3, 0.25f)}) {
    const glm::vec3 at = p + off;
    if (!same_bits(kvx::eval_floor(prog, at, floor).d, kvx::eval_distance(prog, at, floor))) __builtin_trap();
  }
  (void)kvx::calc_normal(prog, p, 1e-3f);
  (void)kvx::raymarch(prog, p, {0.3f, -0.4f, 0.866f}, 50.0f);
  return 0;
}
