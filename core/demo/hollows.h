#pragma once
// Hollows and contacts about a voxel across, wherever the grid falls on
// them: hollow cubes, balls and slots half a voxel to two and a half across
// in a block or in walls half a voxel thick, and balls and capsules resting
// on, pressed into or lifted off a plate. A feature the grid cannot show
// must either keep a real part of its volume or vanish: never a needle, speck
// or sheet a hair thick, which a slicer reads as solid or as a sealed void.
// The suite runs a table of the worst cases; bench/mesh_bench --hollows runs
// the whole sweep.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "mesh/records.h"
#include "scene/types.h"

namespace kvx {

enum class HollowKind { Cube, Ball, Slot, BallOnPlate, StandingCapsule, LyingCapsule };

// One scene of the sweep, in voxels: a cube two voxels across at the grid's
// first corners sets the grid, so grid planes lie at whole voxels.
struct HollowCase {
  HollowKind kind = HollowKind::Cube;
  float across = 1.0f;  // the hollow's width, the ball's or capsule's diameter
  // A hollow's low faces from the grid planes; for a contact the plate's top
  // (z) and the solid's axis (x, y) from grid planes.
  glm::vec3 off{0.0f};
  float wall = 0.0f;   // a hollow's walls; 0: in a block
  float press = 0.0f;  // a contact: how far the solid reaches into the plate (below 0: a gap)
};

// The sweep's cases: 3,204 at each voxel size (504 hollows, 2,700 contacts).
std::vector<HollowCase> hollow_sweep();

std::string hollow_case_name(const HollowCase& c);

// The scene of a case at a voxel size, and the hollow's own volume (0 for a
// contact, whose air must stay open).
Document hollow_document(const HollowCase& c, float voxel);
double hollow_volume(const HollowCase& c, float voxel);

// What the mesh of a case shows.
struct HollowVerdict {
  bool closed = false;          // no open, bad or misoriented edge, no zero-area triangle
  uint64_t crossing_pairs = 0;  // check_crossings
  uint64_t inward_shells = 0;
  double thinnest = 0.0;  // the thinnest piece, in voxels (volume over its box's largest face)
  double kept = 0.0;      // hollow volume kept, mm³
  double volume = 0.0;    // the hollow's own
  double smallest_hollow = 1e30;  // the least volume of a hollow piece, in voxels³
  // Closed, no crossings, no piece thinner than a 16th of a voxel, at most
  // one hollow (none for a contact), and no hollow a speck.
  bool sound() const;
};

// The least thickness of any piece, in voxels: thinner is a sheet or a needle.
constexpr double HOLLOW_THINNEST_VOXELS = 1.0 / 16.0;
// The least volume of a hollow piece, in voxels³ (a cube half a voxel
// across): less is a speck.
constexpr double HOLLOW_SPECK_VOXELS = 1.0 / 8.0;

HollowVerdict judge_hollow(const HollowCase& c, const Mesh& mesh, float voxel);
// The same for any mesh whose one hollow, if any, holds `hollow_volume` mm³.
HollowVerdict judge_mesh(const Mesh& mesh, float voxel, double hollow_volume);

// Seeded small features through grid corners: a ball, capsule, disc or slab
// 1 to 2.25 voxels across, solid or cut from a block, its centre on eighths of
// a voxel and its radius on sixteenths, so that its surface often passes
// through grid corners or holds one a hair deep. Each must keep a piece no
// thinner than HOLLOW_THINNEST_VOXELS or vanish.
constexpr uint32_t CORNER_FEATURES = 2000;
Document corner_feature_document(uint32_t seed, float voxel);
std::string corner_feature_name(uint32_t seed);

// Seeded bodies with one sealed cavity, turned at random: bars, pipes,
// rings, tori, capsules and plates hollowed by a shell 1 to 6 voxels thick,
// and blocks with a sealed channel bored through them at a slant. The
// cavity is 2 to 8 voxels across; every mesh of such a body, wherever the
// grid falls, keeps it within CAVITY_VOLUME_SLACK of its volume.
enum class CavityKind { Bar, Pipe, Ring, Torus, Capsule, Plate, Channel };
struct CavityBody {
  std::string name;
  Document doc;
  double cavity = 0.0;  // mm³: the field's, worked out from the shapes
};
CavityBody cavity_body(uint32_t seed, float voxel);
// Where the grid falls on a body besides its own position: moved by halves,
// quarters and eighths of a voxel (shifted_grid).
inline constexpr float CAVITY_SHIFTS[4][3] = {
    {0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {0.25f, 0.75f, 0.5f}, {0.125f, 0.625f, 0.125f}};
// The part of its cavity's volume a mesh may lose or add.
constexpr double CAVITY_VOLUME_SLACK = 0.2;

// Sealed gaps about a voxel thick in a block, wherever they sit: a slab of
// air 0.8 to 1.5 voxels thick, or a round channel 1.2 to 1.4 voxels across
// along x, its middle moved off the block's by sixteenths of a voxel (the
// channel's along y and z at once), the block lying square or turned
// (45, 0, 30). The block is 12 × 12 × 6 voxels; the slab 8 × 8 across, the
// channel 8 long.
struct SealedGap {
  bool channel = false;
  float across = 1.0f;  // voxels
  int offset = 0;       // sixteenths of a voxel
  bool turned = false;
};
// Every case: 8 slabs and 3 channels, 16 offsets, square and turned.
std::vector<SealedGap> sealed_gap_sweep();
std::string sealed_gap_name(const SealedGap& g);
// The block with its gap, or without it.
Document sealed_gap_document(const SealedGap& g, float voxel, bool with_gap = true);

// A case meshed over its export grid moved by `shift` voxels, without the
// fill of thin hollows (what the grid shows) and with it.
struct GapMesh {
  bool meshed = false;
  uint64_t shown = 0, kept = 0;              // hollows
  double shown_volume = 0.0, kept_volume = 0.0;  // mm³ of air they enclose
  double volume = 0.0;                       // the gap's own, mm³
};
GapMesh mesh_sealed_gap(const SealedGap& g, float voxel, const glm::vec3& shift);

}  // namespace kvx
