#pragma once
// Where a JSON reader stands in its text, for failures raised from its
// callbacks: a character iterator that leaves in `*at` how far nlohmann's
// lexer has read, and the line and column of a byte.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace kvx::json {

struct LineCol {
  size_t line, column;
};

// 1-based line and column of the byte at `offset` (the column counts bytes).
LineCol line_col(std::string_view text, size_t offset);
// "at line L column C" of that byte.
std::string at_line_column(std::string_view text, size_t offset);

// A text pointer that leaves the furthest position the lexer has read in
// `*at`, so that failures raised from the value callbacks can name a place.
struct TrackingIter {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char** at = nullptr;

  reference operator*() const { return *p; }
  TrackingIter& operator++() {
    *at = ++p;
    return *this;
  }
  TrackingIter operator++(int) {
    TrackingIter old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackingIter& o) const { return p == o.p; }
  bool operator!=(const TrackingIter& o) const { return p != o.p; }
};

}  // namespace kvx::json
