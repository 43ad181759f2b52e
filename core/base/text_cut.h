#pragma once
// Cutting outside text short without breaking a UTF-8 sequence: the readers
// that keep outside text (the update manifest) and every text the interface
// draws share one rule.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvx {

inline constexpr std::string_view ELLIPSIS = "\u2026";

// A byte that continues a UTF-8 sequence.
inline bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The end of the longest start of `t` within at most `max_bytes` bytes and
// `max_glyphs` code points, cut before a UTF-8 sequence.
size_t cut_point(std::string_view t, size_t max_bytes, size_t max_glyphs = SIZE_MAX);

// `t` cut to at most `max_bytes` bytes and `max_glyphs` code points between
// UTF-8 sequences, with "…" after a cut; unchanged when it fits.
std::string cut_text(std::string_view t, size_t max_bytes, size_t max_glyphs = SIZE_MAX);

}  // namespace kvx
