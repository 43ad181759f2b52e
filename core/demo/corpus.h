#pragma once
// The scenes every mesh must come out closed on: each catalogue part on the
// plate of its preview picture, the built-in scenes (the stress grid at 64
// primitives), a shell with recesses cut into its faces, and seeded random
// scenes snapped to the voxel.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "ir/program.h"
#include "mesh/grid.h"
#include "mesh/records.h"
#include "scene/types.h"

namespace kvx {

struct CorpusScene {
  std::string name;
  Document doc;
  // A body with recesses, pockets and slots cut into its faces: every
  // vertex of its meshes stands within the body's box and near the surface
  // (vertex_stand).
  bool body = false;
};

// The export presets the corpus runs at, coarse to fine (millimetres).
inline constexpr float CORPUS_VOXELS[4] = {1.0f, 0.3f, 0.15f, 0.08f};

// Grid positions the corpus also runs at, in voxels the grid is moved down
// by from the scene box's own (shifted_grid): whole voxels move the bricks'
// borders, halves and quarters put faces on a whole millimetre off or onto
// grid planes, and (1/8, 5/8, 1/8) is where a catalogue plate once folded.
inline constexpr float CORPUS_SHIFTS[5][3] = {
    {0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {0.5f, 0.5f, 0.5f}, {0.25f, 0.75f, 0.5f}, {0.125f, 0.625f, 0.125f}};

// The corpus for one voxel size (the random scenes snap to it): parts,
// built-in scenes, the recessed shell, then random_count random scenes with
// seeds 1, 2, ... and as many bodies with recesses (recess_scene).
std::vector<CorpusScene> mesh_corpus(float voxel, uint32_t random_count);

// A body with recesses cut into its faces: every vertex lies within this of
// the body's box (millimetres) ...
constexpr float BODY_BOX_SLACK = 0.05f;
// ... and within this many voxels of the surface it stands for (the
// distance at the vertex). A cell's vertex stands where the planes of its
// crossings meet: on the surface for the flat faces and sharp edges of a
// body and its cuts, within a few hundredths of a voxel of it on a rounding
// three voxels or more across. Where the face pass builds a fan, it adds a
// vertex on the face between two cells, kept in the part of the face that
// the sheet cuts off; where the face's other corners lie on the surface (a
// recess's walls on grid planes), that part's border runs half a voxel from
// it. A sixteenth more leaves room for a crossing that fell short of a cut's
// wall, where the cut counts only within its box and the normal is the
// body's own. A vertex that walked through the air to the far side of its
// cell, as the spikes under recesses cut into faces on grid planes did, lies
// nearly a voxel off.
constexpr float BODY_SURFACE_VOXELS = 9.0f / 16.0f;

// A plain solid's vertices that its cells place (a box's, a cylinder's, but
// for the fan vertices the face pass adds on the grid's planes) stand within
// this many voxels of its surface: the planes of a cell's crossings meet on
// its faces and sharp edges, and the mesher checks a vertex two or more of
// them put farther off against the field and moves it (PLANES_OFF_SURFACE).
constexpr float PLAIN_CELL_VOXELS = 1.0f / 16.0f;

// How far a mesh's vertices stand from the scene: the most any lies past the
// scene's box (millimetres; the box of a body with cuts is the body's), and
// the most any lies off the surface, as the distance at it that culls nothing
// (in voxels), with the vertices where they do; given the grid the mesh was
// made on, also the most any that lies on none of its planes (a vertex a
// cell placed) lies off the surface.
struct VertexStand {
  float past_box = 0.0f;
  glm::vec3 past_at{0.0f};
  float off_surface = 0.0f;
  glm::vec3 off_at{0.0f};
  float cell_off = 0.0f;
  glm::vec3 cell_at{0.0f};
  bool within() const { return past_box <= BODY_BOX_SLACK && off_surface <= BODY_SURFACE_VOXELS; }
};
VertexStand vertex_stand(const Mesh& mesh, const Program& program, float voxel, const VoxelGrid* grid = nullptr);

}  // namespace kvx
