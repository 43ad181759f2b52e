// Frame time of the scene tree on a scene of 5,000 nodes (100 expanded groups
// of 49 nodes, one in seven an instance of one of 100 components) in a window
// of the left panel's size: every row is laid out each frame, those in view are
// painted. Also the instance counts of the components list, taken in one walk
// of the scene against one walk per component.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include "panels/scene_tree.h"
#include "scene/factories.h"
#include "scene/tree.h"

namespace kvx {
namespace {

constexpr size_t GROUPS = 100, PER_GROUP = 49, COMPONENTS = 100;

Document big_scene() {
  Document doc;
  for (size_t c = 0; c < COMPONENTS; ++c) {
    Node root = new_group_node(doc);
    for (int i = 0; i < 3; ++i) root.children()->push_back(new_primitive_node(doc, Shape{Shape::Sphere{5}}));
    doc.components.push_back(std::move(root));
  }
  for (size_t g = 0; g < GROUPS; ++g) {
    Node group = new_group_node(doc);
    for (size_t i = 0; i < PER_GROUP; ++i) {
      const size_t k = g * PER_GROUP + i;
      Node n = k % 7 == 3 ? new_instance_node(doc, doc.components[k % COMPONENTS].id)
                          : new_primitive_node(doc, Shape{Shape::Box{glm::vec3(10)}});
      if (k % 5 == 0) n.blend = 2;
      if (k % 11 == 0) n.array.v = ArrayMode::Linear{6, glm::vec3(12, 0, 0)};
      if (k % 13 == 0) n.visible = false;
      group.children()->push_back(std::move(n));
    }
    doc.nodes.push_back(std::move(group));
  }
  return doc;
}

size_t node_count(const Document& doc) {
  size_t n = 0;
  for (const Node& r : doc.nodes) count_nodes(r, n);
  return n;
}

// A window-less GUI context with the built-in font.
struct Gui {
  ImGuiContext* ctx = ImGui::CreateContext();
  Gui() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 960);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&px, &w, &h);
  }
  ~Gui() { ImGui::DestroyContext(ctx); }
};

// One frame: the tree in a scroll area of the left panel's size, scrolled to
// `scroll` (0 top, 1 bottom).
size_t tree_frame(const Document& doc, float scroll) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 60));
  ImGui::SetNextWindowSize(ImVec2(260, 860));
  ImGui::Begin("left", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::BeginChild("##scene_scroll", ImVec2(0, 0));
  OutlinerState state;
  scene_outliner_ui(doc, state);
  if (scroll > 0) ImGui::SetScrollHereY(scroll);
  ImGui::EndChild();
  ImGui::End();
  ImGui::Render();
  return state.actions.size();
}

void BM_SceneTreeFrame(benchmark::State& st) {
  const Document doc = big_scene();
  const float scroll = static_cast<float>(st.range(0));
  Gui gui;
  for (int i = 0; i < 3; ++i) tree_frame(doc, scroll);  // window and scroll settle
  for (auto _ : st) benchmark::DoNotOptimize(tree_frame(doc, scroll));
  st.counters["nodes"] = static_cast<double>(node_count(doc));
  st.counters["vertices"] = ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0;
}
BENCHMARK(BM_SceneTreeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_InstanceCountsOneWalk(benchmark::State& st) {
  const Document doc = big_scene();
  for (auto _ : st) benchmark::DoNotOptimize(component_instance_counts(doc));
}
BENCHMARK(BM_InstanceCountsOneWalk)->Unit(benchmark::kMicrosecond);

// The same counts with one walk of the whole scene per component.
void BM_InstanceCountsWalkPerComponent(benchmark::State& st) {
  const Document doc = big_scene();
  for (auto _ : st) {
    std::vector<size_t> counts;
    std::vector<NodeId> found;
    for (const Node& c : doc.components) {
      found.clear();
      for (const Node& r : doc.nodes) collect_instances_of(r, c.id, found);
      counts.push_back(found.size());
    }
    benchmark::DoNotOptimize(counts);
  }
}
BENCHMARK(BM_InstanceCountsWalkPerComponent)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvx

BENCHMARK_MAIN();
