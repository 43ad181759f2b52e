// What a frame costs with outside texts of any size held: a version of 10 MB,
// of a million pictograms and of 16,500 combining marks, and devlogs of
// 600,000 entries, drawn with the menu bar's notice, Info & News and Options
// open (and the pointer resting on the notice). Work is counted, not timed:
// the vertices of the draw lists, the items laid out (ImGui::ItemAdd), the
// bytes of text measured (ImFont::CalcTextSizeA, as far as it reads) and the
// bytes allocated during the frame; the linker routes the two toolkit calls
// through counters here (--wrap), and this binary's operator new counts
// allocations and the peak of memory alive (support/counted_new.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "app/driver/driver_fixture.h"
#include "support/counted_new.h"
#include "updater/updater.h"

namespace {
int64_t g_items = 0, g_measured = 0;
}  // namespace

extern "C" {
bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb, int flags);
bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb, int flags) {
  ++g_items;
  return __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav_bb, flags);
}
ImVec2 __real__ZNK6ImFont13CalcTextSizeAEfffPKcS1_PS1_(const ImFont* font, float size, float max_width,
                                                      float wrap_width, const char* begin, const char* end,
                                                      const char** remaining);
ImVec2 __wrap__ZNK6ImFont13CalcTextSizeAEfffPKcS1_PS1_(const ImFont* font, float size, float max_width,
                                                      float wrap_width, const char* begin, const char* end,
                                                      const char** remaining) {
  const char* stop = nullptr;
  const ImVec2 r = __real__ZNK6ImFont13CalcTextSizeAEfffPKcS1_PS1_(font, size, max_width, wrap_width, begin, end,
                                                                  &stop);
  if (remaining) *remaining = stop;
  g_measured += stop - begin;
  return r;
}
}

namespace kvx {
namespace {

struct Work {
  int64_t vertices = 0, largest_list = 0, items = 0, measured = 0, allocated = 0;
};

std::string repeated(std::string_view piece, size_t bytes) {
  std::string s;
  s.reserve(bytes + piece.size());
  while (s.size() < bytes) s += piece;
  return s;
}

class FrameCostTest : public test::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // The program's own faces: their glyphs (zero-width combining marks among
    // them) are the ones a user's frames draw.
    ASSERT_NO_FATAL_FAILURE(use_program_fonts());
    app->thumbnail_rx.reset();  // the start-up thumbnails are not this test's
    app->show_news = app->show_options = true;
  }

  // One frame's work, the pointer resting on the update notice when `hover`.
  Work frame_work(bool hover) {
    gui.pointer(hover ? ImVec2(gui.io().DisplaySize.x - 40.0f, 10.0f) : ImVec2(-100.0f, -100.0f), false);
    g_items = g_measured = 0;
    const int64_t allocated = test::allocated_bytes();
    frame();
    Work w;
    w.allocated = test::allocated_bytes() - allocated;
    w.items = g_items;
    w.measured = g_measured;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int k = 0; data && k < data->CmdListsCount; ++k) {
      w.vertices += data->CmdLists[k]->VtxBuffer.Size;
      w.largest_list = std::max<int64_t>(w.largest_list, data->CmdLists[k]->VtxBuffer.Size);
    }
    return w;
  }

  // The most of each count over a few frames (windows fit their content in
  // their first frames), at rest and then hovered; and the peak of memory
  // alive beyond what was alive before.
  struct Frames {
    Work rest, hovered;
    int64_t peak = 0;
    bool hover_text = false;  // the notice showed its hover text
  };
  Frames frames() {
    Frames f;
    f.peak = test::peak_bytes_of([&] {
      for (int i = 0; i < 8; ++i) {
        const bool hover = i >= 4;
        const Work w = frame_work(hover);
        const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        if (hover && tooltip && tooltip->Active) f.hover_text = true;
        Work& most = hover ? f.hovered : f.rest;
        most.vertices = std::max(most.vertices, w.vertices);
        most.largest_list = std::max(most.largest_list, w.largest_list);
        most.items = std::max(most.items, w.items);
        most.measured = std::max(most.measured, w.measured);
        most.allocated = std::max(most.allocated, w.allocated);
      }
    });
    return f;
  }

  static void report(const char* what, const Frames& f) {
    for (const auto& [state, w] : {std::pair{"at rest", f.rest}, std::pair{"hovered", f.hovered}})
      std::printf("%-28s %-8s vertices %7lld  items %5lld  text bytes measured %7lld  bytes allocated %8lld\n", what,
                  state, static_cast<long long>(w.vertices), static_cast<long long>(w.items),
                  static_cast<long long>(w.measured), static_cast<long long>(w.allocated));
    std::printf("%-28s peak memory beyond the held manifest: %lld bytes\n", what, static_cast<long long>(f.peak));
  }
};

TEST_F(FrameCostTest, OutsideTextsOfAnySizeCostWhatIsShown) {
  app->updater.manifest = UpdateManifest{"0.2.0", "", "https://h/k.zip", {}};
  frames();  // the first frames make the header picture and fit the windows
  const Frames base = frames();
  report("baseline", base);

  std::string devlog = R"({"version":"0.2.0","download_url":"https://h/k.zip","devlog":[)";
  for (size_t i = 0; i < 600000; ++i) devlog += i ? R"(,["1","",["n"]])" : R"(["1","",["n"]])";
  devlog += "]}";
  UpdateManifest many{"0.2.0", "", "https://h/k.zip", {}};
  for (size_t i = 0; i < 20000; ++i) many.devlog.push_back(DevlogEntry{"1.0", "2027-01-01", {"a note"}});

  struct Case {
    const char* what;
    std::function<UpdateManifest()> manifest;
    bool cut;  // the notice shows a cut version, and the whole on hover
  };
  const Case cases[] = {
      {"version of 10 MB", [] { return UpdateManifest{"1.0." + repeated("a long word ", 10u << 20), "", "", {}}; },
       true},
      {"version of 1,000,000 locks",
       [] { return UpdateManifest{"1.0." + repeated("\U0001F512", 4000000), "", "", {}}; }, true},
      {"version of 16,500 marks", [] { return UpdateManifest{"1.0.a" + repeated("\u0301", 33000), "", "", {}}; },
       true},
      {"devlog of 600,000 entries", [&] { return *read_manifest(devlog); }, false},
      {"devlog of 20,000 entries held", [&] { return many; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app->updater.manifest = c.manifest();
    ASSERT_TRUE(is_newer_version(app->updater.manifest));
    const Frames f = frames();
    report(c.what, f);
    EXPECT_EQ(f.hover_text, c.cut);
    for (const auto& [w, b] : {std::pair{f.rest, base.rest}, std::pair{f.hovered, base.hovered}}) {
      EXPECT_LT(w.largest_list, 65536);
      EXPECT_LE(w.vertices, 2 * b.vertices);
      EXPECT_LE(w.items, 2 * b.items);
      EXPECT_LE(w.measured, 2 * b.measured + 16384);
      EXPECT_LE(w.allocated, 2 * b.allocated + 65536);
    }
    EXPECT_LE(f.peak, 2 * base.peak + (1 << 20));
  }
}

}  // namespace
}  // namespace kvx
