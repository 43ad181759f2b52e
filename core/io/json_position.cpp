/*
 * Maps a byte offset in a text to a 1-based line and byte column for error messages. Offsets past
 * the end are clamped to the text's length.
 */
#include "io/json_position.h"

#include <algorithm>

#include <fmt/format.h>

namespace kvx::json {

LineCol line_col(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  size_t line = 1, col_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      col_start = i + 1;
    }
  }
  return {line, offset - col_start + 1};
}

std::string at_line_column(std::string_view text, size_t offset) {
  const LineCol lc = line_col(text, offset);
  return fmt::format("at line {} column {}", lc.line, lc.column);
}

}  // namespace kvx::json
