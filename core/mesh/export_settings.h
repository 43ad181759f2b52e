#pragma once
// The mesh-export options a user picks: file format, meshing mode, voxel size,
// unit and up axis. The persisted settings embed one of these; an export job
// gets its own copy.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kvx {

enum class MeshFormat : uint8_t { Stl = 0, Obj = 1, Glb = 2 };
enum class Unit : uint8_t { Millimetre = 0, Centimetre = 1, Metre = 2, Inch = 3 };

struct ExportSettings {
  MeshFormat format = MeshFormat::Stl;
  float voxel_size = 0.3f;  // mm
  bool dual_contouring = true;
  bool project = true;  // pull averaged vertices onto the surface
  bool y_up = false;
  Unit unit = Unit::Millimetre;
};

// Millimetres to the output unit, indexed by Unit. The inch factor is the
// single-precision value of 1/25.4.
constexpr std::array<float, 4> UNIT_SCALES = {1.0f, 0.1f, 0.001f, 0.03937008f};

inline float unit_scale(Unit u) {
  auto i = static_cast<size_t>(u);
  return i < UNIT_SCALES.size() ? UNIT_SCALES[i] : 1.0f;
}

}  // namespace kvx
