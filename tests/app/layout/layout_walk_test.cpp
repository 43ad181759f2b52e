// Every panel, window and popup at three window sizes, with the side panels at
// their limits, a node of every kind selected and long outside texts: no text
// cut mid-glyph (a text that does not fit ends in "…"), no two interactive
// items over each other, every toolbar item within reach, nothing drawn over an
// open popup, and hover texts inside the window. Judged from the item
// rectangles Dear ImGui registers and the glyphs it draws, with the
// program's own fonts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/layout/item_record.h"
#include "app/layout/layout_fixture.h"
#include "panels/properties.h"
#include "scene/edits.h"
#include "scene/factories.h"
#include "ui/fonts.h"
#include "ui/style.h"
#include "viewport/renderer.h"

namespace kvx {
namespace {

const std::string LONG_NAME = "Bracket for the left-hand side of the lower mounting plate, second revision";
const std::string LONG_ERROR =
    "Could not open /home/someone/Documents/projects/a folder with a long name/another level/model-final-v2.kvx: "
    "No such file or directory (os error 2)";
const std::filesystem::path LONG_RECENT =
    "/home/someone/Documents/projects/a folder with a long name/another level/yet another/and one more level "
    "of folders for good measure/the customer's drawings, second delivery/model-final-v2.kvx";

using test::Screen;

class LayoutWalk : public test::LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    // Every section of the properties panel open.
    for (int i = 0; i <= static_cast<int>(Section::Material); ++i)
      gui.panels.open[section_title(static_cast<Section>(i))] = true;
    fill_document();
  }

  // The start-up scene plus one node of every kind, all with long names, and a
  // component with a placed copy.
  void fill_document() {
    Document& d = app->document;
    for (size_t i = 0; i < 10; ++i) d.nodes.push_back(new_primitive_node(d, add_shape_default(i)));
    d.nodes.push_back(new_group_node(d));
    d.nodes.back().children()->push_back(new_primitive_node(d, add_shape_default(1)));
    d.nodes.push_back(new_text_node(d));
    d.nodes.push_back(new_relief_node(d, "/no/such/picture.png"));
    d.nodes.push_back(new_decal_node(d, "/no/such/picture.png"));
    d.nodes.push_back(new_primitive_node(d, add_shape_default(2)));
    d.nodes.back().blend = 3.0f;
    d.nodes.back().op = CsgOp::Subtract;
    ASSERT_TRUE(make_component(d, d.nodes.back().id));
    // Long names, and numbers as wide as a user may type them.
    int k = 0;
    for_each_node(d, [&](Node& n) {
      n.name = LONG_NAME + " " + std::to_string(n.id);
      n.transform.translation = {-1234.567f, 123.456f, 0.001f};
      n.transform.rotation_deg = {-179.5f, 90.25f, 45.125f};
      if (n.is_group()) return;
      switch (k++ % 4) {  // every array mode
        case 1: n.array = {ArrayMode::Linear{12, {-150.25f, 1000.5f, 0.125f}}}; break;
        case 2: n.array = {ArrayMode::Grid{10, 12, 1250.5f, 0.125f}}; break;
        case 3: n.array = {ArrayMode::Radial{24, 1500.25f, 359.5f, true}}; break;
        default: break;
      }
    });
    for (Node& root : d.components) root.name = LONG_NAME;
    app->settings.recent = {LONG_RECENT};
    app->updater.last_error = LONG_ERROR;
  }

  template <class F>
  static void for_each_node(Document& d, F&& f) {
    std::function<void(std::vector<Node>&)> walk = [&](std::vector<Node>& nodes) {
      for (Node& n : nodes) {
        f(n);
        if (auto* kids = n.children()) walk(*kids);
      }
    };
    walk(d.nodes);
  }

  std::vector<NodeId> every_node() {
    std::vector<NodeId> ids;
    for_each_node(app->document, [&](Node& n) { ids.push_back(n.id); });
    return ids;
  }

  // What a user would see as broken in the last recorded frame.
  std::vector<std::string> faults(bool check_toolbar = true) {
    std::vector<std::string> out;
    const ImVec2 display = gui.io().DisplaySize;
    auto rect_text = [](const ImRect& r) {
      return fmt::format("({:.0f},{:.0f})-({:.0f},{:.0f})", r.Min.x, r.Min.y, r.Max.x, r.Max.y);
    };

    // 1. Text cut mid-glyph. A text field may hold more than it shows (its text
    // runs on to the right); a number field centres its text, so a number too
    // wide for its field is cut on the left too.
    const auto& items = test::recorded_items();
    for (const test::CutGlyph& g : glyphs->cut_glyphs(*ImGui::GetDrawData())) {
      const bool in_field = !g.cut_left && std::any_of(items.begin(), items.end(), [&](const test::RecordedItem& it) {
        return it.focusable && it.rect.Contains(ImVec2(g.glyph.Min.x + 0.5f, (g.glyph.Min.y + g.glyph.Max.y) * 0.5f));
      });
      if (!in_field) out.push_back(fmt::format("{}: glyph {} cut by {} in \"{}\"", g.window, rect_text(g.glyph),
                                             rect_text(g.clip), g.line));
    }

    // 2. Interactive items over each other (an item wholly inside another is a
    // row with buttons on it), or cut off at the side of their area.
    for (size_t i = 0; i < items.size(); ++i) {
      const test::RecordedItem& a = items[i];
      if (!a.id || !a.window->Active) continue;
      ImRect va = a.rect;
      va.ClipWithFull(a.clip);
      if (va.GetWidth() <= 0 || va.GetHeight() <= 0) {
        if (a.rect.Max.x <= a.clip.Min.x || a.rect.Min.x >= a.clip.Max.x)
          out.push_back(fmt::format("{}: item {} out of its area {}", a.window->Name, rect_text(a.rect),
                                    rect_text(a.clip)));
        continue;
      }
      // A selectable reaches half the item spacing past its area, so that a
      // list of them has no gaps.
      const float reach = ImGui::GetStyle().ItemSpacing.x * 0.5f + 1;
      if (a.rect.Min.x < a.clip.Min.x - reach || a.rect.Max.x > a.clip.Max.x + reach)
        out.push_back(fmt::format("{}: item {} cut by {}", a.window->Name, rect_text(a.rect), rect_text(a.clip)));
      for (size_t j = i + 1; j < items.size(); ++j) {
        const test::RecordedItem& b = items[j];
        if (!b.id || b.window != a.window || b.id == a.id) continue;
        ImRect vb = b.rect;
        vb.ClipWithFull(b.clip);
        ImRect both = va;
        both.ClipWithFull(vb);
        if (both.GetWidth() < 1 || both.GetHeight() < 1) continue;
        if (a.rect.Contains(b.rect) || b.rect.Contains(a.rect)) continue;
        out.push_back(fmt::format("{}: items {} and {} overlap", a.window->Name, rect_text(a.rect), rect_text(b.rect)));
      }
    }

    // 3. Every toolbar item inside the toolbar and the window.
    if (check_toolbar) {
      ImGuiWindow* bar = active_window("toolbar_panel");
      size_t n = 0;
      for (const test::RecordedItem& it : items) {
        if (it.window != bar || !it.id) continue;
        ++n;
        if (!bar->Rect().Contains(it.rect) || it.rect.Max.x > display.x)
          out.push_back(fmt::format("toolbar item {} out of reach", rect_text(it.rect)));
      }
      if (n < 28) out.push_back(fmt::format("the toolbar laid out {} items", n));
    }

    // 4. Every window, popup and hover text inside the screen.
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && !(w->Flags & ImGuiWindowFlags_ChildWindow)) {
        const ImRect r = w->Rect();
        if (r.Min.x < -0.5f || r.Min.y < -0.5f || r.Max.x > display.x + 0.5f || r.Max.y > display.y + 0.5f)
          out.push_back(fmt::format("window {} at {} leaves the screen", w->Name, rect_text(r)));
      }
    return out;
  }

  // Windows drawn above `popup` that cover part of it (its own child windows
  // and hover texts aside).
  static std::vector<std::string> covering(ImGuiWindow* popup) {
    std::vector<std::string> out;
    bool above = false;
    for (ImGuiWindow* w : GImGui->Windows) {
      if (w == popup) {
        above = true;
        continue;
      }
      if (!above || !w->Active || w->RootWindow == popup || (w->Flags & ImGuiWindowFlags_Tooltip)) continue;
      if (w->ParentWindow && w->RootWindow != w) continue;
      if (w->Rect().Overlaps(popup->Rect())) out.push_back(w->Name);
    }
    return out;
  }

  static ImGuiWindow* popup_window() {
    const char* name = open_popup();
    return name ? active_window(name) : nullptr;
  }

};

TEST_F(LayoutWalk, EveryPanelWindowAndPopupFitsAtEverySize) {
  const Screen screens[] = {
      {{960, 600}, "min"},      {{960, 600}, "default"},   {{960, 600}, "max"},
      {{1600, 960}, "min"},     {{1600, 960}, "default"},  {{1600, 960}, "max"},
      {{2560, 1440}, "min"},    {{2560, 1440}, "default"}, {{2560, 1440}, "max"},
  };
  for (const Screen& s : screens) {
    use_screen(s);
    app->show_export = app->show_environment = app->show_options = true;
    app->show_controls = app->show_about = app->show_news = true;
    app->set_error_status(LONG_ERROR + " " + LONG_ERROR + " " + LONG_ERROR + " " + LONG_ERROR);

    // A node of every kind selected, in the Scene tab and the Parts Library.
    for (LeftTab tab : {LeftTab::Scene, LeftTab::PartsLibrary})
      for (NodeId id : every_node()) {
        app->left_tab = tab;
        app->selection = id;
        app->placing = tab == LeftTab::PartsLibrary ? std::optional(PlaceTarget{PlaceTarget::Component{
                                                          app->document.components.front().id}})
                                                    : std::nullopt;
        recorded_frame();
        for (const std::string& f : faults()) ADD_FAILURE() << where(s) << ", node " << id << ": " << f;
        if (tab == LeftTab::PartsLibrary) break;  // the right panel was walked already
      }
    app->placing.reset();
    app->show_export = app->show_environment = app->show_options = false;
    app->show_controls = app->show_about = app->show_news = false;

    // The cut status message shows whole on hover, inside the window.
    {
      ImGuiWindow* bar = active_window("status_panel");
      ASSERT_NE(bar, nullptr);
      gui.pointer(ImVec2(bar->Pos.x + 40, bar->Pos.y + bar->Size.y * 0.5f), false);
      recorded_frame();
      ASSERT_NE(GImGui->HoveredWindow, nullptr);
      bool tip = false;
      for (ImGuiWindow* w : GImGui->Windows) tip |= w->Active && (w->Flags & ImGuiWindowFlags_Tooltip);
      EXPECT_TRUE(tip) << where(s) << ": no hover text on the cut message";
      for (const std::string& f : faults()) ADD_FAILURE() << where(s) << ", status hover: " << f;
      gui.pointer(ImVec2(-100, -100), false);
    }

    // The toolbar's two popups, the shading selector's and a menu with a long
    // recent path: each in front of everything else.
    struct Popup {
      const char* what;
      const char* toolbar_id;  // none: the File menu's "Open Recent"
    };
    const Popup popups[] = {{"camera views", "##camera"}, {"grid spacing", "##grid_spacing"}, {"open recent", nullptr}};
    for (const Popup& p : popups) {
      away();
      bool opened = false;
      if (p.toolbar_id) {
        // The toolbar may have wrapped: search each of its rows.
        ImGuiWindow* bar = active_window("toolbar_panel");
        const ImGuiID id = item_id(bar, p.toolbar_id);
        for (float y = bar->Pos.y + 4; y < bar->Pos.y + bar->Size.y && !opened; y += ImGui::GetFrameHeight() * 0.5f)
          opened = click_where(id, static_cast<int>(bar->Size.x / 4),
                               [&](int k) { return ImVec2(bar->Pos.x + 2 + 4.0f * k, y); });
      } else {
        opened = open_menu("File") && hover_in_list(open_menu_window(), "Open Recent");
      }
      ASSERT_TRUE(opened) << where(s) << ": " << p.what;
      recorded_frame();
      ImGuiWindow* w = nullptr;
      for (ImGuiWindow* x : GImGui->Windows)
        if (x->Active && (x->Flags & ImGuiWindowFlags_Popup) && !(x->Flags & ImGuiWindowFlags_Modal)) w = x;
      ASSERT_NE(w, nullptr) << where(s) << ": " << p.what << " did not open";
      EXPECT_EQ(covering(w), std::vector<std::string>{}) << where(s) << ": " << p.what;
      for (const std::string& f : faults(false)) ADD_FAILURE() << where(s) << ", " << p.what << ": " << f;
    }
    away();
    app->shading_popup_open = true;
    recorded_frame();
    ImGuiWindow* shading = active_window("##shading_popup");
    ASSERT_NE(shading, nullptr);
    EXPECT_EQ(covering(shading), std::vector<std::string>{}) << where(s);
    // A modal prompt dims everything below it, the viewport's overlays too.
    app->pending_file_action = FileAction{FileAction::New{}};
    recorded_frame();
    ImGuiWindow* prompt = test::HeadlessGui::window("###save_prompt");
    ASSERT_TRUE(prompt && prompt->Active);
    EXPECT_EQ(covering(prompt), std::vector<std::string>{}) << where(s);
    for (const char* overlay : {"##shading_button", "##shading_popup"}) {
      ImGuiWindow* o = active_window(overlay);
      ASSERT_NE(o, nullptr);
      EXPECT_LT(ImGui::FindWindowDisplayIndex(o), ImGui::FindWindowDisplayIndex(prompt)) << overlay;
    }
    for (const std::string& f : faults()) ADD_FAILURE() << where(s) << ", prompt: " << f;
    app->pending_file_action.reset();
    app->shading_popup_open = false;
    frame();
  }
}

// The viewport's own texts beside the shading selector in its top-right
// corner: the hint of an empty scene in the smallest window, and the longest
// badge (orthographic, snapping, a wide grid step) down to the narrowest
// viewport. No text is cut and none runs under the selector.
TEST_F(LayoutWalk, ViewportTextsFitBesideTheShadingSelector) {
  // A renderer that cannot draw says why over the viewport (it is never asked
  // to paint here: the frames are laid out only).
  ui::CallbackResources renderer_resources;
  auto renderer = std::make_shared<ViewportRenderer>();
  renderer->error = "scene too large for this graphics device: 1234567 instructions (at most 65536); " + LONG_ERROR;
  renderer_resources.insert(renderer);
  resources = &renderer_resources;
  app->document = Document{};  // as File → New leaves it
  app->selection.reset();
  app->settings.camera.ortho = true;
  app->settings.grid_snap = true;
  app->settings.grid_auto = false;
  app->settings.grid_size = 999.75f;
  for (const char* widths : {"min", "default", "max"}) {
    const Screen s{{960, 600}, widths};
    use_screen(s);
    recorded_frame();
    for (const std::string& f : faults()) ADD_FAILURE() << where(s) << ", empty scene: " << f;
    ImGuiWindow* selector = active_window("##shading_button");
    ASSERT_NE(selector, nullptr);
    const std::vector<ImRect> texts = glyphs->glyphs_of(*ImGui::GetDrawData(), "central_panel");
    EXPECT_GT(texts.size(), 200u) << where(s) << ": the badge, the hint and the message are not all drawn";
    for (const ImRect& g : texts)
      EXPECT_FALSE(g.Overlaps(selector->Rect()))
          << where(s) << ": a glyph at (" << g.Min.x << ", " << g.Min.y << ") lies under the shading selector";
  }
}

}  // namespace
}  // namespace kvx
