#pragma once
// Shapes drawn over the viewport picture (gizmo handles, the placing ring) as
// plain records, so what is drawn can be worked out and checked without a GUI;
// paint_overlay hands them to Dear ImGui's painter. Positions are screen
// points; colours are RGBA bytes with straight alpha, as Dear ImGui takes them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include <glm/vec2.hpp>

struct ImDrawList;

namespace kvx {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct OverlayLine {
  glm::vec2 a{0}, b{0};
  float width = 1;
  Rgba color;
};
struct OverlayTriangle {  // filled
  glm::vec2 a{0}, b{0}, c{0};
  Rgba color;
};
struct OverlayRect {  // filled, square corners
  glm::vec2 min{0}, max{0};
  Rgba color;
};
struct OverlayCircle {
  glm::vec2 centre{0};
  float radius = 1;
  std::optional<Rgba> fill;
  float stroke_width = 0;  // 0: no outline
  Rgba stroke;
};
// Text in the proportional font at `size` points, its bottom-left corner at `pos`.
struct OverlayText {
  glm::vec2 pos{0};
  float size = 13;
  Rgba color;
  std::string text;
};
using OverlayShape = std::variant<OverlayLine, OverlayTriangle, OverlayRect, OverlayCircle, OverlayText>;

// Draws the shapes in order.
void paint_overlay(ImDrawList& painter, std::span<const OverlayShape> shapes);

}  // namespace kvx
