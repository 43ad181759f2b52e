#include "ui/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <imgui_internal.h>

#include "ui/fonts.h"
#include "ui/labels.h"

namespace kvx::ui {

namespace {

// A label as the toolkit draws it, cut to its bounds and to the room left in
// the window's draw list (one glyph kept for the ellipsis).
void unformatted(std::string_view t) {
  // Pictograms the font lacks are painted, as in every label of ours.
  if (has_pictograms(t.substr(0, MAX_LABEL_BYTES))) {
    label_text(t);
    return;
  }
  const size_t room = glyph_room(ImGui::GetWindowDrawList());
  if (t.size() <= room && t.size() <= MAX_LABEL_BYTES) {
    ImGui::TextUnformatted(t.data(), t.data() + t.size());
    return;
  }
  const std::string cut = bounded_text(t, MAX_LABEL_BYTES, room > 0 ? room - 1 : 0);
  ImGui::TextUnformatted(cut.data(), cut.data() + cut.size());
}

}  // namespace

std::string short_label(std::string_view t, bool* cut) {
  constexpr size_t max_bytes = SHORT_LABEL_GLYPHS * 4;
  const std::string_view line = t.substr(0, t.substr(0, max_bytes).find_first_of("\r\n"));
  const size_t end = cut_point(line, max_bytes, SHORT_LABEL_GLYPHS);
  if (cut) *cut = end != t.size();
  return cut_text(t, end);  // end falls between sequences: the cut comes there
}

std::string bounded_text(std::string_view t, size_t max_bytes, size_t max_glyphs) {
  return cut_text(t, max_bytes, max_glyphs);
}

size_t glyph_room(const ImDrawList* list) {
  const unsigned used = list ? list->_VtxCurrentIdx : 0;
  return used >= TEXT_VERTEX_LIMIT ? 0 : (TEXT_VERTEX_LIMIT - used) / 4;
}

void draw_text(ImDrawList* list, ImFont* font, float size, ImVec2 pos, ImU32 colour, std::string_view t) {
  const size_t room = glyph_room(list);
  if (t.size() <= room && t.size() <= MAX_LABEL_BYTES) {
    list->AddText(font, size, pos, colour, t.data(), t.data() + t.size());
    return;
  }
  const std::string cut = bounded_text(t, MAX_LABEL_BYTES, room > 0 ? room - 1 : 0);
  list->AddText(font, size, pos, colour, cut.data(), cut.data() + cut.size());
}

void text(std::string_view t) { unformatted(t); }

namespace {

// Calls `row(begin, end)` for each row of `whole` broken as the toolkit breaks
// wrapped text: at line feeds, and at the last word that fits the width
// (inside a word when none does); blanks after a break are dropped.
template <class Row>
void for_each_wrapped_row(const ImFont* font, float scale, std::string_view whole, float wrap_width, Row&& row) {
  const char* s = whole.data();
  const char* const end = s + whole.size();
  while (true) {
    const char* line_end = s < end ? static_cast<const char*>(std::memchr(s, '\n', static_cast<size_t>(end - s))) : end;
    if (!line_end) line_end = end;
    if (s == line_end) row(s, s);
    while (s < line_end) {
      const char* e = font->CalcWordWrapPositionA(scale, s, line_end, wrap_width);
      if (e <= s) {
        e = s + 1;
        while (e < line_end && utf8_continuation(*e)) ++e;
      }
      row(s, e);
      s = e;
      while (s < line_end && (*s == ' ' || *s == '\t')) ++s;
    }
    if (line_end == end) break;
    s = line_end + 1;
    if (s == end) break;  // a closing line feed starts no row
  }
}

}  // namespace

size_t wrapped_row_count(std::string_view whole, float wrap_width) {
  const ImFont* font = ImGui::GetFont();
  size_t rows = 0;
  for_each_wrapped_row(font, ImGui::GetFontSize() / font->FontSize, whole.substr(0, MAX_WRAPPED_BYTES), wrap_width,
                       [&](const char*, const char*) { ++rows; });
  return rows;
}

void wrapped_rows(std::string_view whole) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  if (w->SkipItems) return;
  std::string owned;
  if (whole.size() > MAX_WRAPPED_BYTES) {
    owned = bounded_text(whole, MAX_WRAPPED_BYTES);
    whole = owned;
  }
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize(), scale = size / font->FontSize;
  const ImVec2 pos(w->DC.CursorPos.x, w->DC.CursorPos.y + w->DC.CurrLineTextBaseOffset);
  // The wrap position pushed by the caller, else the edge of the area.
  const float wrap_width = ImGui::CalcWrapWidthForPos(w->DC.CursorPos, std::max(w->DC.TextWrapPos, 0.0f));
  const float clip_top = w->DrawList->GetClipRectMin().y, clip_bottom = w->DrawList->GetClipRectMax().y;
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);

  // Every row is measured, only those in sight are drawn.
  float width = 0.0f;
  size_t rows = 0;
  // Rows are broken where the font's glyphs put the breaks; a row with
  // pictograms the font lacks is measured and drawn with them painted.
  const bool pictograms = has_pictograms(whole);
  for_each_wrapped_row(font, scale, whole, wrap_width, [&](const char* b, const char* e) {
    const std::string_view row(b, static_cast<size_t>(e - b));
    const bool painted = pictograms && has_pictograms(row);
    width = std::max(width, painted ? label_size(row).x : font->CalcTextSizeA(size, FLT_MAX, 0.0f, b, e).x);
    const float y = pos.y + size * static_cast<float>(rows++);
    if (y + size < clip_top || y > clip_bottom || b == e) return;
    if (painted) {
      draw_label(w->DrawList, ImVec2(pos.x, y), row, colour);
      return;
    }
    const size_t room = glyph_room(w->DrawList);
    const size_t n = cut_point(row, SIZE_MAX, room);
    w->DrawList->AddText(font, size, ImVec2(pos.x, y), colour, b, b + n);
  });

  const ImVec2 extent(width, size * static_cast<float>(rows));
  const ImRect bb(pos, ImVec2(pos.x + extent.x, pos.y + extent.y));
  ImGui::ItemSize(extent, 0.0f);
  ImGui::ItemAdd(bb, 0);
  // Logged (copied, or read by tests) as one text, like the toolkit's own.
  if (GImGui->LogEnabled) ImGui::LogRenderedText(&pos, whole.data(), whole.data() + whole.size());
}

void heading_text(std::string_view t) {
  ImFont* h = interface_fonts().heading;
  if (h) ImGui::PushFont(h);
  unformatted(t);
  if (h) ImGui::PopFont();
}

void colored_text(ImVec4 color, std::string_view t) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  unformatted(t);
  ImGui::PopStyleColor();
}

void reserve_width(float width) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->DC.CursorMaxPos.x = std::max(w->DC.CursorMaxPos.x, w->DC.CursorPos.x + width);
}

float text_width(std::string_view t) {
  if (has_pictograms(t.substr(0, MAX_LABEL_BYTES))) return label_size(t).x;
  return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
}

std::string ellipsize(std::string_view t, float max_width, const std::function<float(std::string_view)>& width) {
  if (width(t) <= max_width) return std::string(t);
  constexpr std::string_view dots = "\u2026";
  // Places where the text may be cut: before each UTF-8 sequence.
  std::vector<size_t> cuts;
  for (size_t i = 0; i < t.size(); ++i)
    if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) cuts.push_back(i);
  auto fits = [&](size_t n) { return width(std::string(t.substr(0, n)) + std::string(dots)) <= max_width; };
  if (cuts.empty() || !fits(0)) return cuts.empty() && fits(0) ? std::string(dots) : std::string();
  // The last cut that fits (cuts[0] is 0, which fits).
  size_t lo = 0, hi = cuts.size() - 1;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(cuts[mid]))
      lo = mid;
    else
      hi = mid - 1;
  }
  return std::string(t.substr(0, cuts[lo])) + std::string(dots);
}

std::string ellipsize(std::string_view t, float max_width) {
  // The first line, no longer than a label; each measure below reads no
  // further than what fits the width, so a long text costs what is shown.
  std::string_view line = t.substr(0, cut_point(t, MAX_LABEL_BYTES, SIZE_MAX));
  line = line.substr(0, line.find_first_of("\r\n"));
  // With pictograms painted (one em each) the line is measured as drawn.
  if (has_pictograms(line)) {
    if (line.size() == t.size() && label_size(line).x <= max_width) return std::string(t);
    const std::string cut = ellipsize(line, max_width, [](std::string_view s) { return label_size(s).x; });
    return cut == line ? cut + std::string(ELLIPSIS) : cut;
  }
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  // The start of the line narrower than `limit` as the toolkit adds up its
  // glyphs, ending between UTF-8 sequences.
  auto start_within = [&](float limit) {
    const char* stop = line.data();
    font->CalcTextSizeA(size, std::fmax(limit, 0.0f), 0.0f, line.data(), line.data() + line.size(), &stop);
    return line.substr(0, static_cast<size_t>(stop - line.data()));
  };
  if (line.size() == t.size() && start_within(max_width + 1.0f).size() == line.size() &&
      text_width(line) <= max_width)
    return std::string(t);
  // text_width rounds up to whole points: a start narrower than the whole
  // points left beside the ellipsis fits with it.
  const float dots = text_width(ELLIPSIS);
  if (dots > max_width) return std::string();
  std::string out(start_within(std::floor(max_width) - dots));
  out += ELLIPSIS;
  return out;
}

}  // namespace kvx::ui
