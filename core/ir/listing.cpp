/*
 * Turns a compiled program into text, one instruction per line. listing numbers each instruction
 * and joins the lines, and instr_text picks a format by opcode, reading the head words a, b, c and
 * the vector operands that opcode uses. Helpers format a Vec4 and a Bound's box. An opcode outside
 * the known set prints as Op followed by its number.
 */
#include "ir/listing.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace kvx {

namespace {

// Indexed by a Prim's a word. The bounds check in instr_text prints any value of 10 or more as ?.
constexpr std::array<std::string_view, 10> kShapeNames = {"Sphere",    "Box",  "RoundBox",  "Cylinder", "Capsule",
                                                          "Torus",     "Cone", "Ellipsoid", "Plane",    "Prism"};

std::string vec(const Vec4& v) { return fmt::format("({}, {}, {}, {})", v.x, v.y, v.z, v.w); }

// v0.xyz holds the box centre and v1.xyz its half extents, printed as corners: centre (1, 0, 0)
// with half (2, 2, 2) prints (-1, -2, -2)..(3, 2, 2).
std::string bound_text(const Instr& i) {
  // Only a = 1 and a = 2 get their own names; every other value prints as PushDistance, in line
  // with BoundMode's numbering.
  std::string_view mode = i.a == 1 ? "PushBig" : i.a == 2 ? "ClampTop" : "PushDistance";
  // The box as min..max, which is how boxes are thought of.
  return fmt::format("Bound {} -> {} threshold {} box ({}, {}, {})..({}, {}, {})", mode, i.b, i.v0.w,
                     i.v0.x - i.v1.x, i.v0.y - i.v1.y, i.v0.z - i.v1.z, i.v0.x + i.v1.x, i.v0.y + i.v1.y,
                     i.v0.z + i.v1.z);
}

}  // namespace

std::string instr_text(const Instr& i) {
  switch (static_cast<Op>(i.op)) {
    case Op::Nop:
      return "Nop";
    case Op::Prim: {
      std::string s = fmt::format("Prim {} prim {} {}", i.a < kShapeNames.size() ? kShapeNames[i.a] : "?", i.b,
                                  vec(i.v3));
      // c is the packed texture word, 0 when untextured, shown as eight hex digits.
      if (i.c != 0) s += fmt::format(" texture 0x{:08x}", i.c);
      return s;
    }
    case Op::Csg: {
      std::string_view op = i.a == 0 ? "Union" : i.a == 1 ? "Subtract" : "Intersect";
      std::string s = fmt::format("Csg {} {} k {} bleed {}", op, i.b == 1 ? "Chamfer" : "Smooth", i.v0.x, i.v0.y);
      if (i.c != 0) s += " keep";
      return s;
    }
    case Op::Modify:
      return fmt::format("Modify round {} shell {}", i.v0.x, i.v0.y);
    case Op::Bound:
      return bound_text(i);
    case Op::Empty:
      return "Empty";
    case Op::Field:
      return fmt::format("Field {} prim {} at {} {}", i.a == 0 ? "Text" : "Relief", i.b, i.c, vec(i.v3));
    case Op::Conform:
      if (i.a != 1) return "Conform leave";
      // c = 0 means the block has no map; otherwise c holds the map's offset plus 1, so c - 1
      // prints the offset itself.
      if (i.c == 0) return fmt::format("Conform enter scale {}", i.v3.x);
      return fmt::format("Conform enter scale {} map at {} over ({}, {}) by ({}, {}) band {}..{}", i.v3.x, i.c - 1,
                         i.v4.x, i.v4.y, i.v4.z, i.v4.w, i.v3.y, i.v3.z);
  }
  // Reached only for op values outside Op, since every enumerator returns inside the switch.
  return fmt::format("Op{}", i.op);
}

std::string listing(const Program& program) {
  std::string out;
  for (size_t n = 0; n < program.code.size(); ++n) {
    if (n) out += '\n';
    out += fmt::format("{}: {}", n, instr_text(program.code[n]));
  }
  return out;
}

}  // namespace kvx
