#pragma once
// Waits for something a test can observe (a state, a file, a result), looking
// again every millisecond, up to a limit that a machine loaded to many times
// its cores still meets. Returns whether it came.
#include <chrono>
#include <thread>

namespace kvx::test {

template <class Done>
bool wait_until(Done done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kvx::test
