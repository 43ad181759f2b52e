#pragma once
// Room for the mesher's big arrays in large pages. Meshing writes tens of
// megabytes of fresh memory, and with small pages every 4 KB of it costs a
// page fault the first time it is touched; on virtual machines those faults
// are slow and taken one at a time, which left the threads waiting. The
// kernel backs memory it is advised to with 2 MB pages where it can.
#include <cstddef>
#include <vector>

namespace kvx {

// Advises the kernel to back [p, p + bytes) with large pages. Nothing happens
// where it cannot (a region smaller than one large page, or a kernel without
// them); the memory works the same either way.
void advise_large_pages(void* p, size_t bytes);

// Reserves room for n items of v in large pages, before anything is written.
template <class T>
void reserve_in_large_pages(std::vector<T>& v, size_t n) {
  v.reserve(n);
  advise_large_pages(v.data(), v.capacity() * sizeof(T));
}

}  // namespace kvx
