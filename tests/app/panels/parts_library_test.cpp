// The Parts Library cards in a headless GUI, and the thumbnail pictures.
#include <gtest/gtest.h>

#include <atomic>

#include "app/panels/describe_action.h"
#include "app/panels/tree_gui.h"
#include "panels/part_thumbnails.h"
#include "panels/parts_library.h"

namespace kvx {
namespace {

TEST(PartCardLayout, ColumnsPicturesAndCardsFollowTheWidth) {
  struct Case {
    float width, column, picture, height;
  };
  // Widths 150 and 0 give the same layout, so narrow widths share one layout. In every case the
  // card height is the picture plus 30.
  const Case cases[] = {{300, 147, 96, 126}, {150, 86, 76, 106}, {200, 97, 87, 117}, {0, 86, 76, 106}};
  for (const Case& c : cases) {
    const PartCardLayout l = part_card_layout(c.width);
    EXPECT_FLOAT_EQ(l.column, c.column) << c.width;
    EXPECT_FLOAT_EQ(l.picture, c.picture) << c.width;
    EXPECT_FLOAT_EQ(l.height, c.height) << c.width;
  }
}

// The grid draws with the fixture's own placing, thumbnail map and action list, so a test reads
// straight after a frame what the grid changed or queued.
class PartsGridTest : public ::testing::Test {
 protected:
  test::PanelGui panel;
  // The pointer is given a callback that draws a frame, so the grid sees each move or click it
  // makes.
  test::Pointer pointer{panel.gui, [this] { frame(); }};
  std::optional<PlaceTarget> placing;
  // std::less<> lets the map be searched with a string_view without building a string. The map is
  // left empty in these tests.
  std::map<std::string, ui::Texture, std::less<>> thumbnails;
  std::vector<Action> actions;

  void SetUp() override {
    // Tall enough for the whole catalogue without scrolling.
    panel.gui.io().DisplaySize = ImVec2(1600, 2400);
    panel.size = ImVec2(300, 2300);
    // Two frames let the panel window exist and lay out before card() looks it up.
    frame();
    frame();
  }
  void frame() { panel.frame([&] { parts_grid_ui(placing, thumbnails, actions); }); }
  // The centre of a card, found by its id.
  ImVec2 card(const char* part_id) {
    ImGuiWindow* w = test::HeadlessGui::window("panel");
    // GetIDNoKeepAlive computes the card's id without marking it alive, so looking it up has no
    // effect on the frame.
    const ImGuiID id = w->GetIDNoKeepAlive((std::string("##card_") + part_id).c_str());
    // The scan moves 4 points down and 40 across until the toolkit reports the card as hovered.
    // Each move draws a frame, so a card is found by hovering, not by reading the layout.
    for (float y = panel.origin.y; y < panel.origin.y + panel.size.y; y += 4)
      for (float x = panel.origin.x + 4; x < panel.origin.x + panel.size.x; x += 40) {
        pointer.move(ImVec2(x, y));
        if (GImGui->HoveredId == id) return ImVec2(x, y);
      }
    ADD_FAILURE() << "no card " << part_id;
    return {};
  }
  // This assumes the placing target is a Part; std::get throws bad_variant_access for any other
  // alternative.
  std::optional<std::string> placed() const {
    if (!placing) return std::nullopt;
    return std::get<PlaceTarget::Part>(placing->v).id;
  }
};

// The first click only queues StartPlacing. A click on the card being placed clears placing at
// once with no action. A click on another card queues a switch and leaves placing as it was.
TEST_F(PartsGridTest, AClickQueuesPlacingAndASecondClickOnThatCardStopsIt) {
  const ImVec2 torx = card("torx_bolt");
  pointer.click(torx);
  ASSERT_EQ(actions.size(), 1u);
  const auto* start = std::get_if<Action::StartPlacing>(&actions[0].v);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(std::get<PlaceTarget::Part>(start->target.v).id, "torx_bolt");
  // placing is unset because the grid reports the click through the action list and does not set
  // placing itself.
  EXPECT_FALSE(placing);  // the queue applies it after the frame

  actions.clear();
  placing = PlaceTarget{PlaceTarget::Part{"torx_bolt"}};
  pointer.pause();
  pointer.click(torx);
  EXPECT_FALSE(placing);
  EXPECT_TRUE(actions.empty());

  // Another card while placing: switched through the queue.
  placing = PlaceTarget{PlaceTarget::Part{"torx_bolt"}};
  pointer.pause();
  pointer.click(card("m3_standoff"));
  EXPECT_EQ(placed(), "torx_bolt");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(std::get<PlaceTarget::Part>(std::get<Action::StartPlacing>(actions[0].v).target.v).id, "m3_standoff");
}

TEST_F(PartsGridTest, DraggingACardStartsPlacingBeforeTheDragEnds) {
  const ImVec2 from = card("gear_socket");
  pointer.move(from);
  pointer.button(0, true);
  // The position is set on io directly, off the card by 30 and 2 points. The two frames let the
  // toolkit see the motion as a drag.
  panel.gui.io().MousePos = ImVec2(from.x + 30, from.y + 2);
  frame();
  frame();
  // Unlike a click, a drag sets placing at once, while the button is still held.
  EXPECT_EQ(placed(), "gear_socket");
  const ImGuiPayload* payload = ImGui::GetDragDropPayload();
  ASSERT_NE(payload, nullptr);
  EXPECT_TRUE(payload->IsDataType(PART_PAYLOAD));
  // The string is built with DataSize, so only the id's own bytes are compared.
  EXPECT_EQ(std::string(static_cast<const char*>(payload->Data), payload->DataSize), "gear_socket");
  pointer.button(0, false);
}

TEST_F(PartsGridTest, HeadingsInCatalogueOrderAndTwoCardsPerRow) {
  frame();
  size_t at = 0;
  // Each category is searched from where the previous one was found, so a heading drawn out of
  // catalogue order fails.
  for (std::string_view c : PART_CATEGORIES) {
    const size_t found = panel.log.find(std::string(c), at);
    ASSERT_NE(found, std::string::npos) << c;
    at = found;
  }
  // Cards of one row share their top; the next row starts lower.
  const ImVec2 a = card("rotary_knob"), b = card("toggle_switch"), c = card("sq_bezel_button");
  EXPECT_NEAR(a.y, b.y, 30);
  EXPECT_GT(b.x, a.x);
  EXPECT_GT(c.y, a.y + 60);
}

// ---- Pictures ----------------------------------------------------------------------------

TEST(PartThumbnails, UnknownPartsGetTheFailurePicture) {
  const std::vector<uint8_t> px = render_part_thumbnail("no_such_part");
  // The buffer is THUMB_SIZE by THUMB_SIZE pixels at 4 bytes each, and every pixel must be the
  // same opaque grey.
  ASSERT_EQ(px.size(), size_t{THUMB_SIZE} * THUMB_SIZE * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(px[i], 40);
    ASSERT_EQ(px[i + 1], 40);
    ASSERT_EQ(px[i + 2], 40);
    ASSERT_EQ(px[i + 3], 255);
  }
}

TEST(PartThumbnails, APartStandsOnThePlateAgainstTheBackground) {
  const std::vector<uint8_t> px = render_part_thumbnail("m3_standoff");
  ASSERT_EQ(px.size(), size_t{THUMB_SIZE} * THUMB_SIZE * 4);
  // Pixels are stored row by row, 4 bytes each: column 2 of row 1 starts at byte (THUMB_SIZE + 2)
  // * 4.
  auto at = [&](uint32_t col, uint32_t row) { return &px[(size_t{row} * THUMB_SIZE + col) * 4]; };
  // The top corners look past the plate: the background, tone-mapped and encoded.
  for (uint32_t col : {0u, THUMB_SIZE - 1}) {
    const uint8_t* p = at(col, 0);
    EXPECT_EQ(p[0], 89);
    EXPECT_EQ(p[1], 90);
    EXPECT_EQ(p[2], 94);
    EXPECT_EQ(p[3], 255);
  }
  // The centre shows the brass boss, warmer than it is blue.
  const uint8_t* c = at(THUMB_SIZE / 2, THUMB_SIZE / 2);
  EXPECT_GT(c[0], c[2] + 20);
  // Alpha starts at byte 3 and repeats every 4 bytes; every pixel must be fully opaque.
  for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255);
}

TEST(PartThumbnails, TheThreadBodySendsAllPartsInOrderUnlessStopped) {
  auto stopped = make_channel<std::vector<PartThumbnail>>();
  std::atomic<bool> stop{true};
  // With stop already true, the sender moved in is dropped unused, so the receiver sees a closed
  // channel with no message.
  render_part_thumbnails(std::move(stopped.sender), stop);
  EXPECT_EQ(stopped.receiver.state(), Poll::Closed);
  EXPECT_FALSE(stopped.receiver.try_recv());

  auto ch = make_channel<std::vector<PartThumbnail>>();
  stop = false;
  // With stop false, one message arrives holding one picture for each entry of PARTS, in the same
  // order.
  render_part_thumbnails(std::move(ch.sender), stop);
  auto list = ch.receiver.try_recv();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), PARTS.size());
  for (size_t i = 0; i < PARTS.size(); ++i) {
    EXPECT_EQ((*list)[i].id, PARTS[i].id);
    EXPECT_EQ((*list)[i].pixels.size(), size_t{THUMB_SIZE} * THUMB_SIZE * 4);
  }
}

}  // namespace
}  // namespace kvx
