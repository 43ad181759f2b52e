/*
 * Walks `t` one UTF-8 sequence at a time, stopping before the first whole sequence that would pass
 * either limit; cut_text adds the ellipsis only when that stop falls short of the end.
 */
#include "base/text_cut.h"

namespace kvx {

size_t cut_point(std::string_view t, size_t max_bytes, size_t max_glyphs) {
  size_t end = 0, glyphs = 0;
  while (end < t.size()) {
    size_t next = end + 1;
    while (next < t.size() && utf8_continuation(t[next])) ++next;
    if (next > max_bytes || glyphs == max_glyphs) break;
    end = next;
    ++glyphs;
  }
  return end;
}

std::string cut_text(std::string_view t, size_t max_bytes, size_t max_glyphs) {
  const size_t end = cut_point(t, max_bytes, max_glyphs);
  if (end == t.size()) return std::string(t);
  std::string out(t.substr(0, end));
  out += ELLIPSIS;
  return out;
}

}  // namespace kvx
