// Preloaded into the compilers by scripts/test: every large anonymous mapping
// asks for transparent huge pages (madvise, so it works where the kernel gives
// them only on request). g++ keeps its whole heap in such mappings, 2 MB at a
// time, and touches each page once; on virtual machines every fault is dear,
// and with huge pages a compile takes a third of the faults or less. What the
// programs compute is unchanged. Not for programs built with sanitizers, whose
// runtime must come first.
#define _GNU_SOURCE
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t offset) {
  void* p = (void*)syscall(SYS_mmap, addr, len, prot, flags, fd, offset);
  if (p != MAP_FAILED && (flags & MAP_ANONYMOUS) && len >= ((size_t)2 << 20)) madvise(p, len, MADV_HUGEPAGE);
  return p;
}

void* mmap64(void* addr, size_t len, int prot, int flags, int fd, off_t offset) {
  return mmap(addr, len, prot, flags, fd, offset);
}
