/*
 * Records item rectangles through a linker-wrapped ImGui::ItemAdd and finds glyph quads in draw
 * data by mapping their texture coordinates back to the font atlas. GlyphIndex first builds a
 * table of the glyph owning each atlas texel. for_each_glyph then walks draw commands on the atlas
 * texture, recognises rectangle index patterns and rebuilds each glyph's uncut box. glyphs_of,
 * text_in and cut_glyphs filter or assemble those quads. Recording is global state that
 * set_recording switches, and items accumulate in recorded_items.
 */
#include "app/layout/item_record.h"

#include <algorithm>
#include <cmath>

// The linker sends the widgets' calls of ImGui::ItemAdd here (--wrap).
extern "C" bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                          int flags);

namespace kvx::test {

namespace {
// Read by the wrapper on every ItemAdd, and items are stored only while it is true.
bool g_recording = false;
}

std::vector<RecordedItem>& recorded_items() {
  // A function-local static, so the vector is built on first use, even if the wrapper runs early.
  static std::vector<RecordedItem> items;
  return items;
}

void set_recording(bool on) { g_recording = on; }

GlyphIndex::GlyphIndex(ImFontAtlas& atlas) : w_(atlas.TexWidth), h_(atlas.TexHeight) {
  // Holds one pointer per texel, null where no glyph lies.
  cells_.assign(static_cast<size_t>(w_) * static_cast<size_t>(h_), nullptr);
  white_ = atlas.TexUvWhitePixel;
  tex_ = atlas.TexID;
  for (ImFont* font : atlas.Fonts)
    for (const ImFontGlyph& g : font->Glyphs) {
      // floor and ceil widen the box to every texel it touches; later glyphs overwrite shared
      // texels. Example: U0 0.1 and U1 0.13 on a width of 512 give x0 51 and x1 67.
      const int x0 = static_cast<int>(std::floor(g.U0 * w_)), x1 = static_cast<int>(std::ceil(g.U1 * w_));
      const int y0 = static_cast<int>(std::floor(g.V0 * h_)), y1 = static_cast<int>(std::ceil(g.V1 * h_));
      for (int y = std::max(y0, 0); y < std::min(y1, h_); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, w_); ++x) cells_[static_cast<size_t>(y) * w_ + x] = &g;
    }
}

const ImFontGlyph* GlyphIndex::at(ImVec2 uv) const {
  // Truncation picks the texel, and points outside the texture give null.
  const int x = static_cast<int>(uv.x * w_), y = static_cast<int>(uv.y * h_);
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return nullptr;
  return cells_[static_cast<size_t>(y) * w_ + x];
}

template <class F>
void GlyphIndex::for_each_glyph(const ImDrawList& dl, F&& f) const {
  for (const ImDrawCmd& cmd : dl.CmdBuffer) {
    // Skips callbacks and commands that do not draw from the font atlas.
    if (cmd.UserCallback || cmd.TextureId != tex_) continue;
    const ImDrawIdx* idx = dl.IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawVert* vtx = dl.VtxBuffer.Data + cmd.VtxOffset;
    // Steps 6 past a quad but only 3 past a lone triangle, so shapes of odd triangle counts do not
    // shift the pattern check.
    for (unsigned k = 0; k + 6 <= cmd.ElemCount;) {
      const ImDrawIdx a = idx[k];
      // A quad as the draw list writes rectangles: a b c, a c d.
      const bool quad = idx[k + 1] == a + 1 && idx[k + 2] == a + 2 && idx[k + 3] == a && idx[k + 4] == a + 2 &&
                        idx[k + 5] == a + 3;
      if (!quad) {
        k += 3;
        continue;
      }
      k += 6;
      const ImDrawVert &tl = vtx[a], &br = vtx[a + 2];
      // Solid shapes sample the white pixel, which is no glyph.
      if (tl.uv.x == white_.x && tl.uv.y == white_.y) continue;
      // The uv midpoint stays inside the glyph's atlas box even when the quad was trimmed.
      const ImFontGlyph* g = at(ImVec2((tl.uv.x + br.uv.x) * 0.5f, (tl.uv.y + br.uv.y) * 0.5f));
      if (!g) continue;
      const float gw = br.pos.x - tl.pos.x;
      if (!(gw > 0) || g->U1 <= g->U0) continue;
      // Scale of the glyph on screen: points per unit of the atlas.
      const float per_u = gw / (br.uv.x - tl.uv.x);
      // Example: a glyph with U0 0.10 and U1 0.12, drawn 5 points wide from uv 0.11 to 0.12, gives
      // per_u 500, so lost_left is 5 points and lost_right is 0.
      const float lost_left = (tl.uv.x - g->U0) * per_u, lost_right = (g->U1 - br.uv.x) * per_u;
      const ImRect whole(ImVec2(tl.pos.x - lost_left, tl.pos.y), ImVec2(br.pos.x + lost_right, br.pos.y));
      // ImDrawCmd stores the clip rectangle as x1, y1, x2, y2 in x, y, z, w.
      const ImRect clip(ImVec2(cmd.ClipRect.x, cmd.ClipRect.y), ImVec2(cmd.ClipRect.z, cmd.ClipRect.w));
      f(Quad{g, whole, clip, lost_left, lost_right});
    }
  }
}

std::vector<ImRect> GlyphIndex::glyphs_of(const ImDrawData& data, std::string_view owner) const {
  std::vector<ImRect> out;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& dl = *data.CmdLists[l];
    if (!dl._OwnerName || owner != dl._OwnerName) continue;
    for_each_glyph(dl, [&](const Quad& q) {
      if (q.whole.Overlaps(q.clip)) out.push_back(q.whole);
    });
  }
  return out;
}

std::string GlyphIndex::text_in(const ImDrawData& data, std::string_view owner, const ImRect& area) const {
  struct Seen {
    ImRect r;
    const ImFontGlyph* g;
    float pen;      // where the pen stood for it
    float advance;  // where it left the pen, from there
    float line;     // the top of its line
  };
  std::vector<Seen> seen;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& dl = *data.CmdLists[l];
    if (!dl._OwnerName || owner != dl._OwnerName) continue;
    for_each_glyph(dl, [&](const Quad& q) {
      if (!q.whole.Overlaps(q.clip) || !area.Contains(q.whole.GetCenter())) return;
      // Screen points per font unit. Subtracting X0 and Y0 times this scale recovers the pen
      // position and the line top.
      const float scale = q.whole.GetWidth() / (q.glyph->X1 - q.glyph->X0);
      seen.push_back({q.whole, q.glyph, q.whole.Min.x - q.glyph->X0 * scale, q.glyph->AdvanceX * scale,
                      q.whole.Min.y - q.glyph->Y0 * scale});
    });
  }
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.line < b.line; });
  std::vector<std::vector<Seen>> lines;
  for (const Seen& g : seen) {
    // A glyph joins the current line if its top lies within 1 point of that line's first glyph.
    if (lines.empty() || g.line - lines.back().front().line > 1) lines.emplace_back();
    lines.back().push_back(g);
  }
  std::string text;
  for (std::vector<Seen>& line : lines) {
    std::sort(line.begin(), line.end(), [](const Seen& a, const Seen& b) { return a.pen < b.pen; });
    for (size_t i = 0; i < line.size(); ++i) {
      // A space draws nothing: the pen moved on further than the glyph before it took it.
      if (i > 0 && line[i].pen - (line[i - 1].pen + line[i - 1].advance) > 2) text += ' ';
      // Up to four UTF-8 bytes plus the terminator.
      char buf[5] = {};
      ImTextCharToUtf8(buf, line[i].g->Codepoint);
      text += buf;
    }
    text += '\n';
  }
  return text;
}

std::vector<CutGlyph> GlyphIndex::cut_glyphs(const ImDrawData& data) const {
  std::vector<CutGlyph> cut;
  constexpr float TOLERANCE = 1.0f;  // points of a glyph's box that may be lost
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& dl = *data.CmdLists[l];
    const char* owner = dl._OwnerName ? dl._OwnerName : "";
    struct Seen {
      ImRect r;
      unsigned cp;
    };
    std::vector<Seen> seen;  // every glyph of the list, to tell which text was cut
    // Marks where this list's cuts begin, so the line text is built only for them.
    const size_t first_cut = cut.size();
    for_each_glyph(dl, [&](const Quad& q) {
      const ImRect &whole = q.whole, &clip = q.clip;
      // Cut on the processor (the box's texture shrunk) or by the scissor.
      const bool left =
          q.lost_left > TOLERANCE || (whole.Min.x < clip.Min.x - TOLERANCE && whole.Max.x > clip.Min.x);
      const bool right =
          q.lost_right > TOLERANCE || (whole.Max.x > clip.Max.x + TOLERANCE && whole.Min.x < clip.Max.x);
      // A glyph wholly outside the clip rectangle vertically is not seen at all.
      const bool shown = whole.Max.y > clip.Min.y && whole.Min.y < clip.Max.y;
      seen.push_back({whole, q.glyph->Codepoint});
      if (shown && (left || right)) cut.push_back({owner, whole, clip, left});
    });
    // The line of text around each cut glyph, in reading order.
    for (size_t c = first_cut; c < cut.size(); ++c) {
      std::vector<Seen> line;
      for (const Seen& x : seen)
        if (std::fabs(x.r.Max.y - cut[c].glyph.Max.y) < 3 && std::fabs(x.r.Min.x - cut[c].glyph.Min.x) < 400)
          line.push_back(x);
      std::sort(line.begin(), line.end(), [](const Seen& a, const Seen& b) { return a.r.Min.x < b.r.Min.x; });
      for (const Seen& x : line) {
        char buf[5] = {};
        ImTextCharToUtf8(buf, x.cp);
        cut[c].line += buf;
      }
    }
  }
  return cut;
}

}  // namespace kvx::test

extern "C" bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                          int flags) {
  // Calls the real function first and returns its answer unchanged, so recording does not alter
  // layout.
  const bool shown = __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav_bb, flags);
  if (kvx::test::g_recording) {
    ImGuiWindow* w = GImGui->CurrentWindow;
    // Takes the window's clip rectangle at the moment the item is added; focusable comes from
    // ImGuiItemFlags_Inputable.
    kvx::test::recorded_items().push_back({w, id, bb, w->ClipRect, (flags & ImGuiItemFlags_Inputable) != 0});
  }
  return shown;
}
