#pragma once
// CPU time of the whole process (every rasteriser thread), in milliseconds:
// steadier than wall time on a machine shared with other work.

#include <sys/resource.h>

namespace kvx {

inline double process_cpu_ms() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

}  // namespace kvx
