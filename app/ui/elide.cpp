#include "ui/elide.h"

#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/fonts.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace kvx::ui {

namespace {

// The strong style's face, or null when it is the current font made brighter.
ImFont* style_font(TextStyle style) { return style == TextStyle::Strong ? interface_fonts().strong : nullptr; }

}  // namespace

float styled_text_width(std::string_view text, TextStyle style) {
  ImFont* f = style_font(style);
  if (f) ImGui::PushFont(f);
  const float w = text_width(text);
  if (f) ImGui::PopFont();
  return w;
}

std::string ellipsize_front(std::string_view text, float max_width) {
  return ellipsize_front(text, max_width, text_width);
}

std::string ellipsize_front(std::string_view text, float max_width,
                            const std::function<float(std::string_view)>& text_width) {
  if (text_width(text) <= max_width) return std::string(text);
  // Places where the text may start: before each UTF-8 sequence; the first
  // (latest) one whose rest fits.
  std::vector<size_t> starts;
  for (size_t i = 1; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  auto fits = [&](size_t k) { return text_width("\u2026" + std::string(text.substr(starts[k]))) <= max_width; };
  size_t lo = 0, hi = starts.size();  // the answer lies in [lo, hi]; hi: nothing fits
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (fits(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo < starts.size() ? "\u2026" + std::string(text.substr(starts[lo])) : std::string("\u2026");
}

bool fitted_text(std::string_view text, float max_width, TextStyle style) {
  ImFont* f = style_font(style);
  if (f) ImGui::PushFont(f);
  const std::string shown = ellipsize(text, max_width);
  if (f) ImGui::PopFont();
  switch (style) {
    case TextStyle::Strong: strong_text(shown); break;
    case TextStyle::Weak: weak_text(shown); break;
    case TextStyle::Plain: ui::text(shown); break;
  }
  const bool cut = shown != text;
  if (cut && ImGui::IsItemHovered()) tooltip(text);
  return cut;
}

std::string fitted_label(std::string_view label, float room, bool* cut) {
  const std::string shown = ellipsize(label, room);
  const bool was_cut = shown.size() != label.size();
  if (cut) *cut = was_cut;
  // Uncut, the label is its own id, as for any widget of ours.
  return was_cut ? shown + "###" + std::string(label) : std::string(label);
}

std::string fitted_preview(std::string_view text) {
  const ImGuiStyle& st = ImGui::GetStyle();
  return ellipsize(text, ImGui::CalcItemWidth() - ImGui::GetFrameHeight() - 2.0f * st.FramePadding.x);
}

bool fitted_checkbox(const char* label, bool* value) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const float room = ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - st.ItemInnerSpacing.x;
  bool cut = false;
  const std::string shown = fitted_label(label, room, &cut);
  const bool clicked = ImGui::Checkbox(shown.c_str(), value);
  if (cut && ImGui::IsItemHovered()) tooltip(label);
  return clicked;
}

}  // namespace kvx::ui
