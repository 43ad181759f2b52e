#pragma once
// Every item rectangle Dear ImGui registers, caught where the widgets hand it
// over (the test program is linked with ItemAdd wrapped), and the glyphs of
// a frame's draw data that were cut by a clip rectangle.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>
#include <vector>

namespace kvx::test {

struct RecordedItem {
  ImGuiWindow* window = nullptr;
  ImGuiID id = 0;     // 0: not interactive (text, spacing)
  ImRect rect;        // as laid out
  ImRect clip;        // the clip rectangle it was laid out under (cell, window)
  bool focusable = false;  // a field that takes typed text (text, drag and slider fields)
};

// Items of the frames laid out since the last clear.
std::vector<RecordedItem>& recorded_items();
void set_recording(bool on);

// A glyph drawn only in part because a clip rectangle cut through it sideways.
struct CutGlyph {
  std::string window;  // the draw list's owner
  ImRect glyph;        // the whole glyph's rectangle
  ImRect clip;
  bool cut_left = false;  // the cut is at the glyph's left side
  std::string line;       // the glyphs drawn on the same line nearby, for the message
};

// The atlas's glyph boxes, to tell glyph quads from other shapes.
class GlyphIndex {
 public:
  explicit GlyphIndex(ImFontAtlas& atlas);
  // The glyph whose atlas box holds the texture point, or null.
  const ImFontGlyph* at(ImVec2 uv) const;
  // Cut glyphs in the draw data of the last rendered frame.
  std::vector<CutGlyph> cut_glyphs(const ImDrawData& data) const;
  // The whole rectangles of the glyphs drawn into the lists of one owner
  // window, where their clip rectangles let them be seen.
  std::vector<ImRect> glyphs_of(const ImDrawData& data, std::string_view owner) const;
  // The text a reader sees inside `area` in the lists of one owner window:
  // the glyphs whose middle lies in it and whose clip rectangles let them be
  // seen, in lines from the top, each from the left; lines end in "\n".
  std::string text_in(const ImDrawData& data, std::string_view owner, const ImRect& area) const;

 private:
  // A glyph quad of a draw list as it was drawn (texture cut included).
  struct Quad {
    const ImFontGlyph* glyph;
    ImRect whole;          // the glyph's box before any cut
    ImRect clip;           // the command's clip rectangle
    float lost_left, lost_right;  // points of the box cut away in the texture
  };
  template <class F>
  void for_each_glyph(const ImDrawList& dl, F&& f) const;

  int w_ = 0, h_ = 0;
  std::vector<const ImFontGlyph*> cells_;
  ImVec2 white_;
  ImTextureID tex_;
};

}  // namespace kvx::test
