#pragma once
// Waits until an export job's mesh is built: its write gate leaves Meshing,
// which the job announces. Past a generous limit the write is dropped, which
// wakes the wait, and the answer is false.
#include <chrono>
#include <future>

#include "export/export_job.h"

namespace kvx::test {

inline bool wait_for_built_mesh(WriteGate& gate, std::chrono::seconds limit = std::chrono::seconds(120)) {
  auto waiter = std::async(std::launch::async, [&gate] { gate.state.wait(WriteState::Meshing); });
  if (waiter.wait_for(limit) == std::future_status::ready) return gate.state.load() == WriteState::Ready;
  drop_write(gate);
  waiter.wait();
  return false;
}

}  // namespace kvx::test
