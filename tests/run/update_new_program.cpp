// Stands for a new version of the program in the updater's tests: a real
// executable for this machine that, when started, writes "started" to a file
// of that name beside itself.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

int main() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 16);
  if (n <= 0) return 1;
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (!slash) return 1;
  std::strcpy(slash + 1, "started");
  std::FILE* f = std::fopen(path, "w");
  if (!f) return 1;
  std::fputs("started\n", f);
  return std::fclose(f) == 0 ? 0 : 1;
}
