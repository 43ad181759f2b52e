#include "settings/notation.h"
#include "shell/app.h"

namespace kvx {

std::string path_text(const std::filesystem::path& p) {
  const std::string& s = p.native();
  if (notation::valid_utf8(s)) return s;
  // Replace each byte that does not start a valid sequence with U+FFFD.
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    if (c >= 0x80 && i + len <= s.size() && notation::valid_utf8(std::string_view(s).substr(i, len))) {
      out.append(s, i, len);
      i += len;
    } else if (c < 0x80) {
      out += s[i++];
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::filesystem::path with_default_extension(const std::filesystem::path& p, std::string_view ext) {
  // A name has an extension when it holds a full stop that is not its first
  // character; ".." and a path without a file name have none.
  std::string name = p.filename().native();
  bool has = name != ".." && name.find('.', 1) != std::string::npos;
  if (has) return p;
  std::filesystem::path out = p;
  out += "." + std::string(ext);
  return out;
}

std::string plain_file_name(std::string_view name) {
  if (name.empty()) return "Untitled";
  std::string out(name);
  for (char& c : out)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  for (char& c : out) {
    if (c != '.') break;
    c = '_';
  }
  return out;
}

}  // namespace kvx
