#include "ui/text.h"

#include <algorithm>
#include <vector>

#include <imgui_internal.h>

#include "ui/fonts.h"

namespace kvx::ui {

namespace {

void unformatted(std::string_view t) { ImGui::TextUnformatted(t.data(), t.data() + t.size()); }

}  // namespace

void text(std::string_view t) { unformatted(t); }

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

float text_width(std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; }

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

std::string ellipsize(std::string_view t, float max_width) { return ellipsize(t, max_width, text_width); }

}  // namespace kvx::ui
