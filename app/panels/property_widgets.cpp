#include "panels/property_widgets.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/colour.h"
#include "base/numeric.h"
#include "ui/widgets.h"

namespace kvx {

std::string format_number(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  const float rounded = std::round(value);
  if (std::fabs(value - rounded) < 0.001f) return std::to_string(sat_i32(rounded));
  std::string s = fmt::format("{:.2f}", value);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

namespace {

// The number widget being edited and the value it had when it became active:
// only one widget can be active at a time.
struct Activation {
  ImGuiID id = 0;
  double before = 0;
};
Activation g_activation;

// Call right after a number widget, with the value it had before this frame.
void note_activation(double before) {
  if (ImGui::IsItemActivated()) g_activation = {ImGui::GetItemID(), before};
}

// The value to go back to when the user typed a number a 32-bit value cannot
// hold: the one from before the typing began.
double value_before_edit(double fallback) {
  return g_activation.id == ImGui::GetItemID() ? g_activation.before : fallback;
}

// The value from before the edit when the user has just cancelled typing into
// the widget with Escape: the toolkit puts back the text shown when the typing
// began, which may hold fewer decimals than the value itself.
std::optional<double> cancelled_edit() {
  const bool escaped = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  if (!escaped || g_activation.id != ImGui::GetItemID()) return std::nullopt;
  return g_activation.before;
}

bool fits_f32(double d) { return std::isfinite(f32_from_f64(d)); }

// A stored value brought into the range; NaN gives the lower bound.
float clamp_stored(float v, float lo, float hi) { return std::isnan(v) ? lo : clampf(v, lo, hi); }

// Writes v only when it differs (bit for bit, so -0 and 0 count as different
// only where the document comparison would not care either).
bool store(float& target, float v) {
  if (target == v && std::signbit(target) == std::signbit(v)) return false;
  target = v;
  return true;
}

// Call right after a number widget that edits `value` through the double `d`,
// with the value from before this frame: the value from before the typing
// comes back when it was cancelled with Escape; otherwise an edit is stored
// through `rule` (a number a 32-bit value cannot hold gives the value from
// before the edit). True when the value changed.
template <class Rule>
bool settle_edit(float& value, double before, double d, bool edited, Rule rule) {
  note_activation(before);
  if (const std::optional<double> was = cancelled_edit()) return store(value, f32_from_f64(*was));
  if (!edited) return false;
  if (!fits_f32(d)) d = value_before_edit(before);
  return store(value, rule(d));
}

double round_to_decimals(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double r = std::round(v * scale) / scale;
  return std::isfinite(r) ? r : v;
}

void append_escaped(std::string& out, const char* text) {
  for (const char* p = text; *p; ++p) {
    if (*p == '%') out += '%';
    out += *p;
  }
}

// Prefix, the value with the fewest decimals (up to max) that show it as the
// max would, and the suffix, as a printf format for Dear ImGui.
std::string display_format(const char* prefix, double v, int max_decimals, const char* suffix) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", max_decimals, v);
  int decimals = max_decimals;
  if (std::strchr(buf, '.')) {
    size_t n = std::strlen(buf);
    while (decimals > 0 && buf[n - 1] == '0') {
      --n;
      --decimals;
    }
  }
  std::string f;
  append_escaped(f, prefix);
  f += fmt::format("%.{}f", decimals);
  append_escaped(f, suffix);
  return f;
}

float item_width(float width) { return width > 0 ? width : -FLT_MIN; }

// True when printf writes v with `decimals` decimals as a signed zero
// ("-0.000"): a field shows such a value as 0.
bool shows_signed_zero(double v, int decimals) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf[0] == '-' && std::strspn(buf + 1, "0.") == std::strlen(buf + 1);
}

// The display format for a field `room` points wide: empty when the whole of
// prefix, value and suffix fits. Otherwise the unit gives way first, without
// a mark, as what is left is still the whole number. Then the text is cut
// from its end, and a "…" tells that it was (the whole shows on hover): the
// decimals, one at a time, then the prefix. The digits before the decimal
// point always stay: a cut never rounds, so what is left never reads as
// another number (18.848 may become "18.8…", never "19…", and 20 never
// "2…"). A field being pointed at, dragged or typed into shows the whole, so
// typing always starts from the exact value.
std::string shortened_format(const char* prefix, double v, int max_decimals, const char* suffix, float room) {
  char buf[400];
  std::snprintf(buf, sizeof buf, display_format(prefix, v, max_decimals, suffix).c_str(), v);
  const std::string whole = buf;
  auto width = [](const std::string& text) { return ImGui::CalcTextSize(text.c_str()).x; };
  if (width(whole) <= room) return {};
  const size_t head = std::strlen(prefix), tail = std::strlen(suffix);
  const std::string number = whole.substr(head, whole.size() - head - tail);
  const size_t digits = std::min(number.find('.'), number.size());  // before the point, with the sign
  auto as_format = [](const std::string& text) {
    std::string format;
    append_escaped(format, text.c_str());
    return format;
  };
  if (tail > 0 && width(whole.substr(0, head + number.size())) <= room)
    return as_format(whole.substr(0, head + number.size()));
  // One decimal fewer at a time; a cut just after the point says nothing
  // more than the next shorter one.
  for (size_t n = number.size() - 1; n >= digits && n > 0; --n) {
    if (number[n - 1] == '.') continue;
    const std::string cut = whole.substr(0, head + n) + "\u2026";
    if (width(cut) <= room) return as_format(cut);
  }
  // Then the prefix gives way, and the digits before the point stay even
  // where they do not fit. A bare whole number has nothing to give way: the
  // field cuts it.
  if (head == 0 && tail == 0 && digits == number.size()) return {};
  return as_format(number.substr(0, digits) + "\u2026");
}

// Dear ImGui's drag follows the horizontal pointer movement only; ours also
// counts a move upward as an increase, so while this drag is the active one it
// sees the movement right plus the movement up. A click that does not move
// starts typing, as a double-click or Ctrl+click does.
bool drag_number(const char* id, double& v, float speed, double lo, double hi, const char* format,
                 ImGuiSliderFlags flags) {
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 delta = io.MouseDelta;
  const bool click_types = io.ConfigDragClickToInputText;
  if (ImGui::GetActiveID() == ImGui::GetID(id)) io.MouseDelta.x = delta.x - delta.y;
  io.ConfigDragClickToInputText = true;
  const bool edited = ImGui::DragScalar(id, ImGuiDataType_Double, &v, speed, &lo, &hi, format, flags);
  io.MouseDelta = delta;
  io.ConfigDragClickToInputText = click_types;
  return edited;
}

}  // namespace

bool DragValue::place(const char* id, float width) const {
  float& v = *value;
  store(v, clamp_stored(v, min, max));
  const double before = v, lo = min, hi = max;
  // A value shown as zero is shown as 0, not "-0" (it is handed over unsigned;
  // an edit rounds to the decimals shown anyway).
  double d = shows_signed_zero(v, max_decimals) ? 0.0 : before;
  std::string format = display_format(prefix, d, max_decimals, suffix);
  ImGui::PushID(id);
  ImGui::SetNextItemWidth(item_width(width));
  const ImGuiID field = ImGui::GetID("##v");
  const ImGuiContext& g = *GImGui;
  // Typing starts from the text shown when the field opens (by keyboard too),
  // so that text must be the whole number.
  const bool interacting = g.ActiveId == field || g.HoveredIdPreviousFrame == field || g.NavActivateId == field ||
                           g.NavActivateInputId == field;
  const std::string shortened = shortened_format(prefix, d, max_decimals, suffix,
                                                 ImGui::CalcItemWidth() - 2.0f * ImGui::GetStyle().FramePadding.x);
  const std::string whole = format;
  if (!shortened.empty() && !interacting) format = shortened;
  const bool edited =
      drag_number("##v", d, static_cast<float>(speed), lo, hi, format.c_str(), ImGuiSliderFlags_NoRoundToFormat);
  if (!shortened.empty() && ImGui::IsItemHovered() && !ImGui::IsItemActive()) {
    char text[400];
    std::snprintf(text, sizeof text, whole.c_str(), d);
    ui::tooltip(text);
  }
  const bool changed = settle_edit(v, before, d, edited, [&](double e) {
    return clamp_stored(f32_from_f64(round_to_decimals(e, max_decimals)), min, max);
  });
  ImGui::PopID();
  return changed;
}

bool CountDrag::place(const char* id, float width) const {
  uint32_t& v = *value;
  v = v < min ? min : (v > max ? max : v);
  double d = v;
  const double before = d, lo = min, hi = max;
  std::string format;
  append_escaped(format, prefix);
  format += "%.0f";
  ImGui::PushID(id);
  ImGui::SetNextItemWidth(item_width(width));
  const bool edited = drag_number("##v", d, 0.25f, lo, hi, format.c_str(), ImGuiSliderFlags_None);
  note_activation(before);
  bool changed = false;
  if (edited) {
    if (!fits_f32(d)) d = value_before_edit(before);
    const double r = std::round(d);
    const uint32_t n = r <= lo ? min : (r >= hi ? max : sat_u32(r));
    changed = n != v;
    v = n;
  }
  ImGui::PopID();
  return changed;
}

DragValue length_drag(float& value, float min) {
  DragValue d;
  d.value = &value;
  d.speed = 0.1;
  d.min = min;
  d.max = LENGTH_MAX;
  d.suffix = " mm";
  d.max_decimals = 3;
  return d;
}

CountDrag count_drag(uint32_t& value, uint32_t min, uint32_t max) {
  CountDrag c;
  c.value = &value;
  c.min = min;
  c.max = max;
  return c;
}

// ---- Grid ----

bool begin_grid(const char* id) {
  if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_NoSavedSettings)) return false;
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("editor", ImGuiTableColumnFlags_WidthStretch);
  return true;
}

void end_grid() { ImGui::EndTable(); }

void grid_label(const char* label) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(-FLT_MIN);
}

void grid_skip_label() {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(1);
}

namespace {

// The width of one of three number cells side by side in `avail` points.
float third_of(float avail) { return std::fmax((avail - 2 * ImGui::GetStyle().ItemInnerSpacing.x) / 3.0f, 1.0f); }

// Lays out the three cells in the grid row just begun, across both of its
// columns: from where the labels start to where the editors end.
void vec3_drag_row_across(glm::vec3& values, double speed, const char* suffix, float min) {
  ImGuiTable* table = ImGui::GetCurrentTable();
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImGui::TableSetColumnIndex(0);
  const ImGuiTableColumn& first = table->Columns[0];
  const ImGuiTableColumn& last = table->Columns[table->ColumnsCount - 1];
  const float work_max = w->WorkRect.Max.x, content_max = w->DC.CursorMaxPos.x;
  w->WorkRect.Max.x = last.WorkMaxX;
  ImGui::PushClipRect(first.ClipRect.Min, last.ClipRect.Max, false);
  vec3_drag_row(values, speed, suffix, min);
  ImGui::PopClipRect();
  w->WorkRect.Max.x = work_max;
  // The label column keeps the width its labels ask for.
  w->DC.CursorMaxPos.x = content_max;
}

}  // namespace

void vec3_editor(const char* label, glm::vec3& values, double speed, const char* suffix, float min) {
  grid_label(label);
  ImGui::PushID(label);
  // Beside the label each cell must have room for a sign, four digits and
  // two decimals after its axis letter; where it has not, the cells go to a
  // row of their own below the label, across the whole grid.
  const float room = third_of(ImGui::GetContentRegionAvail().x) - 2.0f * ImGui::GetStyle().FramePadding.x;
  if (room >= ImGui::CalcTextSize("X -0000.00").x) {
    vec3_drag_row(values, speed, suffix, min);
  } else {
    ImGui::TableNextRow();
    vec3_drag_row_across(values, speed, suffix, min);
  }
  ImGui::PopID();
}

namespace {

// The colour a button had when the user began typing into a field of its
// picker (a component or the hex code): only one field can be typed into.
struct ColourTyping {
  ImGuiID button = 0;
  glm::vec3 before{};
};
ColourTyping g_colour_typing;

// A text field of the picker that the button `button` opens holds the keyboard.
bool typing_in_picker(ImGuiID button) {
  const ImGuiContext& g = *GImGui;
  const ImGuiWindow* w = g.ActiveIdWindow;
  return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId && w && (w->Flags & ImGuiWindowFlags_Popup) &&
         w->PopupId == ImHashStr("picker", 0, button);
}

bool same_bits(const glm::vec3& a, const glm::vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

bool color_button(const char* id, glm::vec3& linear) {
  // The picker's fields hold whole 8-bit steps: Escape after typing puts
  // back the text they showed, which the toolkit reads as an edit. The
  // colour from before the typing comes back instead, bit for bit.
  const ImGuiID button = ImGui::GetID(id);
  const glm::vec3 entry = linear;
  const bool was_typing = typing_in_picker(button);
  float shown[3] = {linear_to_srgb(linear.x), linear_to_srgb(linear.y), linear_to_srgb(linear.z)};
  if (ImGui::ColorEdit3(id, shown, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel))
    linear = glm::vec3(srgb_to_linear(shown[0]), srgb_to_linear(shown[1]), srgb_to_linear(shown[2]));
  const bool typing = typing_in_picker(button);
  if (typing && !was_typing) g_colour_typing = {button, entry};
  const bool escaped = was_typing && !typing && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  if (escaped && g_colour_typing.button == button) linear = g_colour_typing.before;
  return !same_bits(linear, entry);
}

void vec3_drag_row(glm::vec3& values, double speed, const char* suffix, float min) {
  static const char* const prefixes[3] = {"X ", "Y ", "Z "};
  static const char* const ids[3] = {"x", "y", "z"};
  const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
  const float w = third_of(ImGui::GetContentRegionAvail().x);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine(0, spacing);
    DragValue d;
    d.value = &values[i];
    d.speed = speed;
    d.min = min;
    d.max = LENGTH_MAX;
    d.prefix = prefixes[i];
    d.suffix = suffix;
    d.place(ids[i], w);
  }
}

// ---- Slider ----

bool range_slider(const char* id, float& value, float min, float max, float width) {
  const double before = value, lo = min, hi = max;
  double d = before;
  ImGui::PushID(id);
  ImGui::SetNextItemWidth(item_width(width));
  const bool edited = ImGui::SliderScalar("##v", ImGuiDataType_Double, &d, &lo, &hi, "%.2f",
                                          ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
  const bool changed = settle_edit(value, before, d, edited, [&](double e) {
    return clamp_stored(f32_from_f64(round_to_decimals(e, 2)), min, max);
  });
  ImGui::PopID();
  return changed;
}

float slider_rule(float value, float min, float max) {
  const float c = clamp_stored(value, min, max);
  return clamp_stored(f32_from_f64(round_to_decimals(c, 2)), min, max);
}

bool slider_value(const char* id, float& value, float min, float max, const char* tooltip, bool logarithmic) {
  store(value, slider_rule(value, min, max));
  const double lo = min, hi = max;
  const ImGuiStyle& st = ImGui::GetStyle();
  const float field_w = ImGui::CalcTextSize("000.00").x + st.FramePadding.x * 2;
  const float slider_w = std::fmax(ImGui::GetContentRegionAvail().x - field_w - st.ItemInnerSpacing.x, 8.0f);
  bool changed = false;
  ImGui::PushID(id);

  double d = value;
  ImGui::SetNextItemWidth(slider_w);
  ImGuiSliderFlags flags = ImGuiSliderFlags_NoInput | ImGuiSliderFlags_NoRoundToFormat;
  if (logarithmic) flags |= ImGuiSliderFlags_Logarithmic;
  if (ImGui::SliderScalar("##slider", ImGuiDataType_Double, &d, &lo, &hi, "", flags))
    changed |= store(value, slider_rule(f32_from_f64(d), min, max));
  if (tooltip) ui::item_tooltip(tooltip);

  ImGui::SameLine(0, st.ItemInnerSpacing.x);
  const double before = value;
  double e = shows_signed_zero(value, 2) ? 0.0 : before;
  ImGui::SetNextItemWidth(field_w);
  const float speed = static_cast<float>((hi - lo) / 200.0);
  const bool typed = drag_number("##field", e, speed, lo, hi, "%.2f", ImGuiSliderFlags_NoRoundToFormat);
  changed |= settle_edit(value, before, e, typed, [&](double t) { return slider_rule(f32_from_f64(t), min, max); });
  if (tooltip) ui::item_tooltip(tooltip);
  ImGui::PopID();
  return changed;
}

}  // namespace kvx
