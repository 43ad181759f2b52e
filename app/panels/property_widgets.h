#pragma once
// The number editors every property section shares, the two-column grid they
// sit in, and the short text form of numbers used in labels (the floor-grid
// spacing, the toolbar's grid button, the viewport's badges).
//
// Every number widget here edits a 32-bit value in place, works in 64-bit
// floats while editing, puts back the value it had, bit for bit, when typing
// into it is cancelled with Escape, and
//  - clamps a stored value that lies outside its range as soon as it is shown
//    (so showing an editor can change the document);
//  - clamps what the user drags or types into its range;
//  - never stores a non-finite value: a typed number that does not fit a
//    32-bit float (1e39) leaves the value the field had when the typing began.
// A drag holds the pointer button and typing holds the keyboard, so the frame
// driver commits either as one undo step when it ends.
#include <cfloat>
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

namespace kvx {

// 5 for 5.0 and 4.9995 (a whole number within 0.001, saturated to 32 bits);
// otherwise two decimals without trailing zeros: 0.5, 2.25, 10 for 10.004.
// NaN and the infinities give "NaN", "inf" and "-inf".
std::string format_number(float value);

// One number shown as prefix, value and suffix with at most `max_decimals`
// decimals (fewer when the value has fewer). Dragging it changes the value by
// `speed` per point of pointer movement (moving right or up increases it); a
// click without moving types a value. Edits are rounded to `max_decimals`.
struct DragValue {
  float* value = nullptr;
  double speed = 0.1;
  float min = -FLT_MAX;
  float max = FLT_MAX;
  const char* prefix = "";
  const char* suffix = "";
  int max_decimals = 3;

  // Places it at the cursor under a fixed id (our own text, never outside
  // text), `width` points wide (0: to the end of the row). True when the user
  // changed the value in this frame.
  bool place(const char* id, float width = 0.0f) const;
};

// An unsigned count: 0.25 per point of drag, no decimals, the range inclusive
// (the whole range of the type unless given).
struct CountDrag {
  uint32_t* value = nullptr;
  uint32_t min = 0;
  uint32_t max = UINT32_MAX;
  const char* prefix = "";

  bool place(const char* id, float width = 0.0f) const;
};

constexpr float LENGTH_MAX = 100000.0f;

// A length in millimetres: speed 0.1, range min to 100000, suffix " mm", at
// most 3 decimals. The caller places it and may add a hover text.
DragValue length_drag(float& value, float min);
CountDrag count_drag(uint32_t& value, uint32_t min, uint32_t max);

// ---- The two-column grid (label, editor) of a section ----

// A grid under a fixed id; true when it is shown (then call end_grid).
bool begin_grid(const char* id);
void end_grid();
// Starts a grid row: the label in the first cell, then the second cell, where
// the next item fills the cell's width.
void grid_label(const char* label);
// Starts a grid row with an empty first cell.
void grid_skip_label();

// One grid row: the label, then vec3_drag_row in the second cell. Consecutive
// calls stack as consecutive rows.
void vec3_editor(const char* label, glm::vec3& values, double speed, const char* suffix, float min);
// Three drag values prefixed "X ", "Y ", "Z " side by side, each with the
// speed and suffix given, range min to 100000 whatever min is, at most 3
// decimals.
void vec3_drag_row(glm::vec3& values, double speed, const char* suffix, float min);

// A colour swatch button that opens the toolkit's picker. The colour is stored
// linear and shown and picked in sRGB; it is written only when the user picks,
// so showing it never changes it, and typing into a field of the picker that
// is cancelled with Escape leaves it as it was, bit for bit. True when the
// colour changed.
bool color_button(const char* id, glm::vec3& linear);

// A slider of the toolkit's own look over [min, max], its value shown with
// two decimals, `width` points wide (0: to the end of the row); Ctrl+click
// types a value. What the user drags or types is clamped and rounded to two
// decimals; showing it never changes the value. True when the user changed the
// value in this frame.
bool range_slider(const char* id, float& value, float min, float max, float width = 0.0f);

// ---- The property slider ----

// The value a property slider keeps: clamped into [min, max] (NaN gives min)
// and rounded to two decimals, halves away from zero.
float slider_rule(float value, float min, float max);

// A horizontal slider with the value in an editable field beside it, shown with
// two decimals. In every frame it is shown it applies slider_rule to the stored
// value and writes it back; edits go through the same rule. True when the user
// changed the value in this frame. The hover text, when given, belongs to both.
bool slider_value(const char* id, float& value, float min, float max, const char* tooltip = nullptr,
                  bool logarithmic = false);

}  // namespace kvx
