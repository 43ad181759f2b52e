#include "io/json_value.h"

#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "io/json_position.h"

namespace kvx::json {

namespace {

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

// Offset just past the first JSON value of a text that nlohmann accepted up to
// and beyond that value. Numbers follow the JSON grammar so that "123x" ends
// before the x.
size_t end_of_first_value(std::string_view t) {
  auto ws = [&](size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    return i;
  };
  auto digits = [&](size_t i) {
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i;
  };
  size_t i = ws(0);
  if (i >= t.size()) return i;
  char c = t[i];
  if (c == '{' || c == '[') {
    int depth = 0;
    bool in_string = false;
    for (; i < t.size(); ++i) {
      char x = t[i];
      if (in_string) {
        if (x == '\\') ++i;
        else if (x == '"') in_string = false;
      } else if (x == '"') {
        in_string = true;
      } else if (x == '{' || x == '[') {
        ++depth;
      } else if ((x == '}' || x == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return t.size();
  }
  if (c == '"') {
    for (++i; i < t.size(); ++i) {
      if (t[i] == '\\') ++i;
      else if (t[i] == '"') return i + 1;
    }
    return t.size();
  }
  if (c == 't' || c == 'n') return i + 4;
  if (c == 'f') return i + 5;
  if (c == '-') ++i;
  i = (i < t.size() && t[i] == '0') ? i + 1 : digits(i);
  if (i + 1 < t.size() && t[i] == '.' && t[i + 1] >= '0' && t[i + 1] <= '9') i = digits(i + 1);
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    if (j < t.size() && t[j] >= '0' && t[j] <= '9') i = digits(j);
  }
  return i;
}

// The reader's own message without nlohmann's decoration: no exception tag, no
// position of its own, and no "last read" excerpt (which can quote a whole
// megabyte-long string of the file).
std::string clean_message(std::string what) {
  if (what.rfind("[json.exception.", 0) == 0)
    if (auto p = what.find("] "); p != std::string::npos) what.erase(0, p + 2);
  if (what.rfind("parse error", 0) == 0)
    if (auto p = what.find(": "); p != std::string::npos) what.erase(0, p + 2);
  constexpr std::string_view value_prefix = "syntax error while parsing value - ";
  if (what.rfind(value_prefix, 0) == 0) what.erase(0, value_prefix.size());
  if (auto p = what.find("; last read: "); p != std::string::npos) what.erase(p);
  if (what.rfind("number overflow", 0) == 0) what = "number out of range";
  return what;
}

// Estimated heap cost of the records the tree allocates.
constexpr uint64_t kMemberBytes = sizeof(std::string) + 32;  // key and map node

uint64_t heap_bytes(const std::string& s) { return s.size() < 16 ? 0 : s.size() + 1; }

class Builder {
 public:
  Builder(std::string_view text, const char** at, uint64_t budget) : text_(text), at_(at), budget_(budget) {}

  bool null() { return put(Value{}); }
  bool boolean(bool b) { return put(Value{b}); }
  bool number_integer(int64_t i) {
    // "-0" arrives here as 0; keep its sign as a double.
    if (i == 0) return put(Value{-0.0});
    return put(Value{i});
  }
  bool number_unsigned(uint64_t u) { return put(Value{u}); }
  bool number_float(double d, const std::string&) { return put(Value{d}); }
  bool string(std::string& s) {
    if (!spend(heap_bytes(s))) return false;
    return put(Value{std::move(s)});
  }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(size_t) { return open(Value{Object{}}); }
  bool key(std::string& k) {
    if (!spend(kMemberBytes + heap_bytes(k))) return false;
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(Value{Array{}}); }
  bool end_array() { return close(); }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error_.empty()) return false;
    if (done_) {
      // Whatever follows the value is reported at its first character.
      size_t at = end_of_first_value(text_);
      while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\n' || text_[at] == '\r'))
        ++at;
      fail_at("trailing characters", at);
      return false;
    }
    // nlohmann counts the position one past the offending byte.
    fail_at(clean_message(ex.what()), position == 0 ? 0 : position - 1);
    return false;
  }

  Value root;
  std::string error_;

 private:
  void fail_at(std::string_view msg, size_t offset) {
    error_ = fmt::format("{} {}", msg, at_line_column(text_, offset));
  }
  bool spend(uint64_t bytes) {
    used_ += bytes;
    if (used_ <= budget_) return true;
    size_t read = static_cast<size_t>(*at_ - text_.data());
    fail_at("too much data to hold", read == 0 ? 0 : read - 1);
    return false;
  }
  // A value's own record; twice that inside an array, whose storage grows by
  // doubling.
  bool charge_slot() {
    bool in_array = !stack_.empty() && std::holds_alternative<Array>(stack_.back()->v);
    return spend(sizeof(Value) * (in_array ? 2 : 1));
  }
  bool put(Value v) {
    if (!charge_slot()) return false;
    place(std::move(v));
    if (stack_.empty()) done_ = true;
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
      fail_at("recursion limit exceeded", open_bracket_at_level(text_, kMaxDepth + 1));
      return false;
    }
    if (!charge_slot()) return false;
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
  const char** at_;
  uint64_t budget_;
  uint64_t used_ = 0;
  std::vector<Value*> stack_;
  std::vector<std::string> keys_;
  bool done_ = false;
};

}  // namespace

Result<Value> parse(std::string_view text, uint64_t max_tree_bytes) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    return err(std::string("expected value at line 1 column 1"));
  const char* at = text.data();
  Builder b(text, &at, max_tree_bytes);
  TrackingIter first{text.data(), &at}, last{text.data() + text.size(), &at};
  bool ok = nlohmann::json::sax_parse(first, last, &b, nlohmann::json::input_format_t::json, true);
  if (!ok || !b.error_.empty()) {
    if (b.error_.empty()) b.error_ = "invalid JSON at line 1 column 1";
    return err(std::move(b.error_));
  }
  // The lexer takes a NUL byte for the end of the text. No NUL can stand inside
  // a valid value, so the first one follows the value and whitespace only: it
  // is a trailing character like any other.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos)
    return err(fmt::format("trailing characters {}", at_line_column(text, nul)));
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
