/*
 * Holds the fixed catalogue of 22 parts and the five category names shown to the user. Each entry
 * stores its category as one of the shared category constants, so every part's category matches a
 * PART_CATEGORIES entry exactly. The entries are grouped by category in the same order as
 * PART_CATEGORIES: 4 connectors, 6 controls, 4 vents, 4 bolts, then 4 print-hardware parts.
 * find_part is the only lookup and scans the table by id.
 */
#include "parts/parts.h"

namespace kvx {

namespace {
// These strings are both the category list and each entry's category, so renaming one here renames
// it everywhere at once.
constexpr std::string_view kConnectors = "Connectors & Tech";
constexpr std::string_view kControls = "Controls & Switches";
constexpr std::string_view kVents = "Vents & Turbines";
constexpr std::string_view kBolts = "Bolts & Gears";
constexpr std::string_view kPrint = "3D-Print Hardware";

// Builds an entry for the 18 decorative parts: blend 0, combined by Inset, Smooth blending. Only
// the print-hardware rows below spell out a different op or a nonzero blend.
constexpr Part inset(std::string_view id, std::string_view name, std::string_view category,
                     std::string_view description) {
  return Part{id, name, category, description, 0.0f, CsgOp::Inset, BlendMode::Smooth};
}
}  // namespace

// Order here is the order the groups appear in PARTS; adding a category means adding its rows as
// one contiguous run.
const std::array<std::string_view, 5> PART_CATEGORIES{kConnectors, kControls, kVents, kBolts, kPrint};

// The number of entries must equal kPartCount; listing more fails to compile. Ids are stored in
// documents as a definition's source, so an existing id must never be renamed.
const std::array<Part, kPartCount> PARTS{{
    inset("dsub_connector", "D-Sub / VGA Port", kConnectors,
          "Steel-flanged D-Sub port with dual hex mounting bolts & 10-pin array"),
    inset("aviation_connector", "MIL-SPEC Aviation Port", kConnectors,
          "Stepped circular aviation socket with keyway & 6-pin contact ring"),
    inset("usb_c_port", "USB-C Data Port", kConnectors,
          "Stadium steel shield with recessed cavity & center contact tongue"),
    inset("ic_microchip", "QFP Microchip / IC", kConnectors,
          "Matte epoxy IC package with 24 metallic gull-wing pins & Pin-1 mark"),
    inset("rotary_knob", "Knurled Rotary Dial", kControls,
          "18-flute knurled aluminum dial with 12 index ticks & pointer notch"),
    inset("toggle_switch", "Toggle Switch", kControls, "Recessed switch housing with beveled collar & angled metallic lever"),
    inset("sq_bezel_button", "Tactical Pushbutton", kControls, "Stepped dark bezel frame with beveled square actuator"),
    inset("triple_tactile_btns", "Triple Switch Bank", kControls, "Framed vertical bezel with 3 stepped tactile buttons"),
    inset("slider_switch", "Slide Switch", kControls, "Beveled track housing with ribbed metallic thumb slider"),
    inset("led_status_bar", "LED Status Bar", kControls, "Stepped anodized bezel with recessed glowing status bar"),
    inset("turbine_fan_inset", "22-Blade Iris Turbine", kVents,
          "Deep circular intake with bezel, 22 swept blades & center spinner"),
    inset("diag_louver_vent", "Diagonal Louver Grille", kVents,
          "Framed square vent with 7 crisp angled dark aluminum slats"),
    inset("honeycomb_vent", "Hex Perforation Grille", kVents, "Beveled dark frame with 5×5 hexagonal acoustic/vent mesh"),
    inset("radial_port_grille", "Radial Speaker Port", kVents,
          "Stepped circular bezel with concentric 8-hole perforated disc"),
    inset("torx_bolt", "Torx Security Bolt", kBolts, "Countersunk anodized bolt head with 6-lobe Torx star drive"),
    inset("phillips_screw", "Phillips Machine Screw", kBolts, "Recessed chamfered dark screw head with deep cross-drive"),
    inset("hex_socket_bolt", "Knurled Allen Bolt", kBolts,
          "12-flute knurled socket cap screw with deep hexagonal Allen drive"),
    inset("gear_socket", "Machined Gear Socket", kBolts, "Recessed circular housing with 8-tooth dark gear ring & hub"),
    Part{"m3_countersink", "M3 Countersunk Hole", kPrint, "Ø3.4 mm clearance bore with 90° countersink head", 0.0f,
         CsgOp::Subtract, BlendMode::Smooth},
    Part{"m4_countersink", "M4 Countersunk Hole", kPrint, "Ø4.5 mm clearance bore with 90° countersink head", 0.0f,
         CsgOp::Subtract, BlendMode::Smooth},
    Part{"m3_nut_trap", "M3 Hex Nut Trap", kPrint, "5.7 mm across-flats hex pocket + Ø3.4 mm through-bore", 0.0f,
         CsgOp::Subtract, BlendMode::Smooth},
    Part{"m3_standoff", "M3 Standoff Boss", kPrint, "Ø7 mm × 8 mm boss with Ø2.9 mm pilot bore", 1.5f, CsgOp::Union,
         BlendMode::Smooth},
}};

// Linear scan in table order, comparing the exact id text; since the ids in PARTS are distinct, at
// most one entry can match.
const Part* find_part(std::string_view id) {
  for (const Part& p : PARTS)
    if (p.id == id) return &p;
  // An unknown id gives nullptr, which insert_part turns into a result with found false.
  return nullptr;
}

}  // namespace kvx
