#include "io/json_value.h"

#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kvx::json {

namespace {

struct LineCol {
  size_t line, column;
};

// 1-based line and column of the byte at `offset` (the column counts bytes).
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

// Offset of the bracket that opens nesting level `level`. Only called when the
// text up to there was valid JSON, so strings can be skipped simply.
size_t open_bracket_at_level(std::string_view text, int level) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth == level) return i;
    } else if (c == ']' || c == '}') --depth;
  }
  return text.size();
}

class Builder {
 public:
  explicit Builder(std::string_view text) : text_(text) {}

  bool null() { return put(Value{}); }
  bool boolean(bool b) { return put(Value{b}); }
  bool number_integer(int64_t i) {
    // "-0" arrives here as 0; keep its sign as a double.
    if (i == 0) return put(Value{-0.0});
    return put(Value{i});
  }
  bool number_unsigned(uint64_t u) { return put(Value{u}); }
  bool number_float(double d, const std::string&) { return put(Value{d}); }
  bool string(std::string& s) { return put(Value{std::move(s)}); }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(size_t) { return open(Value{Object{}}); }
  bool key(std::string& k) {
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(Value{Array{}}); }
  bool end_array() { return close(); }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error_.empty()) return false;
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: message"
    std::string msg = what;
    if (auto p = what.find(": "); p != std::string::npos && what.compare(0, 1, "[") == 0) msg = what.substr(p + 2);
    if (msg.rfind("syntax error while parsing value - ", 0) == 0) msg = msg.substr(35);
    // nlohmann counts the position one past the offending byte.
    LineCol lc = line_col(text_, position == 0 ? 0 : position - 1);
    if (done_) msg = "trailing characters";
    error_ = fmt::format("{} at line {} column {}", msg, lc.line, lc.column);
    return false;
  }

  Value root;
  std::string error_;

 private:
  bool put(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      done_ = true;
      return true;
    }
    Value* top = stack_.back();
    if (auto* a = std::get_if<Array>(&top->v)) {
      a->push_back(std::move(v));
    } else {
      auto& obj = std::get<Object>(top->v);
      obj.insert_or_assign(std::move(keys_.back()), std::move(v));
    }
    return true;
  }
  Value* place(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Value* top = stack_.back();
    if (auto* a = std::get_if<Array>(&top->v)) {
      a->push_back(std::move(v));
      return &a->back();
    }
    auto& obj = std::get<Object>(top->v);
    auto [it, _] = obj.insert_or_assign(std::move(keys_.back()), std::move(v));
    return &it->second;
  }
  bool open(Value v) {
    if (static_cast<int>(stack_.size()) + 1 > kMaxDepth) {
      size_t at = open_bracket_at_level(text_, kMaxDepth + 1);
      LineCol lc = line_col(text_, at);
      error_ = fmt::format("recursion limit exceeded at line {} column {}", lc.line, lc.column);
      return false;
    }
    Value* slot = place(std::move(v));
    stack_.push_back(slot);
    keys_.emplace_back();
    return true;
  }
  bool close() {
    stack_.pop_back();
    keys_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
  }

  std::string_view text_;
  std::vector<Value*> stack_;
  std::vector<std::string> keys_;
  bool done_ = false;
};

}  // namespace

Result<Value> parse(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    return err(std::string("expected value at line 1 column 1"));
  Builder b(text);
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, true);
  if (!ok || !b.error_.empty()) {
    if (b.error_.empty()) b.error_ = "invalid JSON at line 1 column 1";
    return err(std::move(b.error_));
  }
  return std::move(b.root);
}

bool valid_utf8(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

}  // namespace kvx::json
