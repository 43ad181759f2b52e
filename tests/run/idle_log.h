#pragma once
// The program's idle log (KVX_IDLE_LOG): it appends "idle <frames drawn>" each
// time it has drawn everything it was asked to and no input is waiting. A run
// notes the count, sends its input, then waits for a later idle line: the input
// has then been handled and drawn, however slow the machine is.
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace kvx::run {

// Every wait on the program: generous, since a loaded machine may take tens of
// seconds for a frame that takes a tenth of one when it is quiet.
inline constexpr std::chrono::seconds kPatience{300};

// The frame count of the last complete idle line; 0 before the first.
inline uint64_t last_idle(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::string line;
  uint64_t n = 0;
  while (std::getline(in, line))
    if (!in.eof() && line.rfind("idle ", 0) == 0) n = std::stoull(line.substr(5));
  return n;
}

// True while the process runs (it is not reaped here).
inline bool running(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

// Waits for an idle line with more frames than `after`: its count, or none when
// the program ended or the limit passed first.
inline std::optional<uint64_t> wait_idle(const std::filesystem::path& log, uint64_t after, pid_t pid,
                                         std::chrono::milliseconds limit = kPatience) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (const uint64_t n = last_idle(log); n > after) return n;
    if (!running(pid)) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

}  // namespace kvx::run
