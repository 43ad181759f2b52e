/*
 * Turns a MeshError into its lower-case message; only TooLarge carries numbers: the grid's voxel
 * counts and the per-axis limit.
 */
#include "mesh/records.h"

#include <fmt/format.h>

namespace kvx {

std::string MeshError::message() const {
  switch (kind) {
    case Kind::Empty:
      return "the scene is empty";
    case Kind::TooLarge:
      return fmt::format("grid of {}\u00d7{}\u00d7{} voxels is too large (max {} per axis) \u2013 increase the voxel size",
                         nx, ny, nz, MAX_VOXELS_PER_AXIS);
    case Kind::Cancelled:
      return "cancelled";
    case Kind::NoSurface:
      return "the scene has no surface at this voxel size";
    case Kind::OutOfMemory:
      return "not enough memory for this voxel size \u2013 increase the voxel size";
  }
  // Reached only for a kind outside the enum's values, which falls back to the Empty message.
  return "the scene is empty";
}

}  // namespace kvx
