// Outside text of any length never ends a frame: a devlog note, an error line,
// a status message, and node and component names of a megabyte each, drawn by
// the whole program for a few frames (16-bit draw indices abort past 65,535
// vertices in one draw list), and the rule that cuts and clips them.
#include <gtest/gtest.h>

#include "app/driver/driver_fixture.h"
#include "ui/text.h"
#include "updater/updater.h"

namespace kvx {
namespace {

// A megabyte of words, as a long note or name would be written.
std::string megabyte(std::string_view word) {
  std::string s;
  while (s.size() < (1u << 20)) s.append(word);
  return s;
}

class LongTextTest : public test::DriverTest {
 protected:
  // Frames enough for windows to fit their content; the vertex count of every
  // draw list stays within 16-bit indices. Answers the vertices drawn in the
  // last frame by the windows whose names hold `window`.
  int frames(std::string_view window = "", int n = 3) {
    int drawn = 0;
    for (int i = 0; i < n; ++i) {
      frame();
      const ImDrawData* data = ImGui::GetDrawData();
      if (!data) {
        ADD_FAILURE() << "no draw data";
        return 0;
      }
      drawn = 0;
      for (int k = 0; k < data->CmdListsCount; ++k) {
        const ImDrawList* list = data->CmdLists[k];
        EXPECT_LT(list->VtxBuffer.Size, 65536) << list->_OwnerName;
        if (!window.empty() && std::string_view(list->_OwnerName).find(window) != std::string_view::npos)
          drawn += list->VtxBuffer.Size;
      }
    }
    return drawn;
  }
};

TEST_F(LongTextTest, EveryWindowDrawsAMegabyteOfOutsideText) {
  const std::string dense = megabyte("iiiiiiiiiii ");  // narrow glyphs: the most per row
  const std::string words = megabyte("a long word ");
  Document& d = app->document;
  Node named = test::prim(d, dense);
  const NodeId node = named.id;
  d.nodes.push_back(std::move(named));
  Node def = test::group_of(d, words, {test::prim(d, words)});
  const NodeId component = def.id;
  d.components.push_back(std::move(def));
  Node inst = new_instance_node(d, component);
  const NodeId instance = inst.id;
  d.nodes.push_back(std::move(inst));
  for (Node& n : d.nodes) n.expanded = true;

  UpdateManifest m;
  m.version = "0.0.1";
  m.devlog = {DevlogEntry{dense, words, {dense, words}}};
  app->updater.manifest = m;
  app->updater.last_error = dense;
  app->show_news = true;
  app->set_error_status(dense);
  app->selection = node;
  // The texts are drawn, as far as they are in sight.
  EXPECT_GT(frames("##news_body"), 2000);
  app->selection = instance;
  frames();

  // An offer of a newer version with the same texts, the status message
  // plain, and a component being placed from the parts tab.
  app->updater.manifest->version = "9" + dense;
  app->set_status(words);
  app->left_tab = LeftTab::PartsLibrary;
  app->placing = PlaceTarget{PlaceTarget::Component{component}};
  frames();
  app->show_news = false;
  frames();
}

}  // namespace
}  // namespace kvx
