/*
 * read_glb loads a whole .glb into a GlbFile, splits it at fixed offsets into header words, JSON
 * text and binary payload, and parses the JSON. Tests then read header words with u32 and typed
 * values inside the binary chunk with at<T>.
 */
#pragma once
// Reads back a .glb the writer produced: header fields, JSON text and buffer.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/safe_write.h"

namespace kvx::test {

struct GlbFile {
  std::string bytes;
  uint32_t magic = 0, version = 0, length = 0, json_len = 0, json_type = 0, bin_len = 0, bin_type = 0;
  std::string json_text;
  std::string bin;
  // ordered_json keeps keys in file order, so tests can check the order the writer chose.
  nlohmann::ordered_json json;

  // Copies four bytes in host byte order; off + 4 must not run past the end of bytes.
  uint32_t u32(size_t off) const {
    uint32_t v;
    std::memcpy(&v, bytes.data() + off, 4);
    return v;
  }
  template <class T>
  T at(size_t buffer_offset) const {
    T v;
    std::memcpy(&v, bin.data() + buffer_offset, sizeof v);
    return v;
  }
};

inline GlbFile read_glb(const std::filesystem::path& p) {
  GlbFile g;
  g.bytes = read_file(p, 1u << 30).value();
  g.magic = g.u32(0);
  g.version = g.u32(4);
  g.length = g.u32(8);
  g.json_len = g.u32(12);
  g.json_type = g.u32(16);
  // The JSON follows the 12-byte file header and the 8-byte JSON chunk header. The binary chunk
  // header comes right after the JSON, so its payload starts at 28 + json_len and runs to the end
  // of the file.
  g.json_text = g.bytes.substr(20, g.json_len);
  g.bin_len = g.u32(20 + g.json_len);
  g.bin_type = g.u32(24 + g.json_len);
  g.bin = g.bytes.substr(28 + g.json_len);
  g.json = nlohmann::ordered_json::parse(g.json_text);
  return g;
}

}  // namespace kvx::test
