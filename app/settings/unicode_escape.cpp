#include <algorithm>

#include "settings/unicode_tables.h"

namespace kvx {

bool needs_unicode_escape(uint32_t cp) {
  const CodeRange* end = kEscapedRanges + kEscapedRangeCount;
  // First range whose upper end is not below cp.
  const CodeRange* r = std::lower_bound(kEscapedRanges, end, cp,
                                        [](const CodeRange& range, uint32_t v) { return range.hi < v; });
  return r != end && r->lo <= cp;
}

}  // namespace kvx
