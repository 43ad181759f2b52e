#pragma once
// This program's operator new counts the bytes it hands out: those alive,
// their peak and all ever allocated (counted_new.cpp). Only the programs that
// measure memory link it, so no other test pays for the count.
#include <cstdint>

namespace kvx::test {

int64_t live_bytes();
int64_t allocated_bytes();
// A new peak from what is alive now; the peak since then.
void restart_peak();
int64_t peak_bytes();

// Bytes allocated at the peak of `run`, beyond those alive before it.
template <class Run>
int64_t peak_bytes_of(Run&& run) {
  const int64_t before = live_bytes();
  restart_peak();
  run();
  return peak_bytes() - before;
}

}  // namespace kvx::test
