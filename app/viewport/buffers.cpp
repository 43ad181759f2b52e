/*
 * Works out, without touching the GPU, how one frame's buffers grow and which bytes they receive,
 * and words the messages shown when a scene exceeds the device's limits. plan_upload replaces a
 * buffer that is too small with one of power-of-two capacity and records the writes in the order
 * they are made.
 */
#include "viewport/buffers.h"

#include <fmt/format.h>

#include <bit>
#include <limits>
#include <string_view>

namespace kvx {

namespace {
constexpr std::string_view TOO_LARGE = "scene too large for this graphics device: ";
}  // namespace

uint64_t grown_capacity(uint64_t length) {
  // Lengths 0 and 1 both give capacity 1, so a planned buffer is never empty.
  if (length < 2) return 1;
  // bit_ceil of a length above 2^63 would not fit in 64 bits, so such lengths stop at 2^63.
  constexpr uint64_t top = uint64_t{1} << 63;
  return length > top ? top : std::bit_ceil(length);
}

uint64_t slot_bytes(BufferSlot slot, uint64_t capacity) {
  const uint64_t size = SLOT_SPECS[static_cast<size_t>(slot)].element_size;
  // The product saturates at the uint64 maximum instead of wrapping around to a small size.
  const uint64_t bytes =
      capacity > std::numeric_limits<uint64_t>::max() / size ? std::numeric_limits<uint64_t>::max() : capacity * size;
  // Only the 4-byte slots (fields, decal pixels) get the 16-byte floor. Three elements would give
  // 12 bytes, so 16 are planned.
  return size == 4 && bytes < 16 ? 16 : bytes;
}

UploadPlan plan_upload(const BufferCapacities& capacities, uint64_t uploaded_generation, const UploadCounts& counts) {
  UploadPlan plan;
  plan.capacities = capacities;
  plan.uploaded_generation = uploaded_generation;
  auto grow = [&](BufferSlot slot, uint64_t length) {
    if (length <= plan.capacities[slot]) return false;
    plan.capacities[slot] = grown_capacity(length);
    plan.replaced[static_cast<size_t>(slot)] = true;
    return true;
  };
  auto write = [&](BufferSlot slot, uint64_t length) {
    if (length == 0) return;
    plan.writes[plan.write_count++] = {slot, length * SLOT_SPECS[static_cast<size_t>(slot)].element_size};
  };

  if (counts.program_generation != uploaded_generation) {
    const std::pair<BufferSlot, uint64_t> arrays[] = {{BufferSlot::Code, counts.code},
                                                      {BufferSlot::Fields, counts.fields},
                                                      {BufferSlot::Decals, counts.decals},
                                                      {BufferSlot::DecalPixels, counts.decal_pixels}};
    bool grew = false;
    // The growth results are combined with |= rather than ||, so every program array that outgrew
    // its buffer is grown. All of them share one binding rebuild.
    for (const auto& [slot, length] : arrays) grew |= grow(slot, length);
    if (grew) ++plan.binding_rebuilds;
    for (const auto& [slot, length] : arrays) write(slot, length);
    plan.uploaded_generation = counts.program_generation;
    plan.program_uploaded = true;
  }
  if (grow(BufferSlot::SurfaceGrids, counts.surface_grids)) ++plan.binding_rebuilds;
  write(BufferSlot::SurfaceGrids, counts.surface_grids);
  // The uniform block is a single 288-byte element and is written every frame.
  write(BufferSlot::Uniforms, 1);
  return plan;
}

std::string device_limit_message(const UploadCounts& counts, const DeviceLimits& limits) {
  struct Array {
    uint64_t count;
    uint64_t most;  // elements the device reads
    const char* what;
  };
  const uint64_t block = limits.storage_block_bytes;
  const Array arrays[] = {
      {counts.code, limits.texture_buffer_texels / CODE_TEXELS_PER_INSTRUCTION, "instructions"},
      {counts.fields, limits.texture_buffer_texels, "field values"},
      {counts.decals, block / SLOT_SPECS[static_cast<size_t>(BufferSlot::Decals)].element_size, "decals"},
      {counts.decal_pixels, block / SLOT_SPECS[static_cast<size_t>(BufferSlot::DecalPixels)].element_size,
       "decal pixels"},
      {counts.surface_grids, block / SLOT_SPECS[static_cast<size_t>(BufferSlot::SurfaceGrids)].element_size,
       "surface grids"},
  };
  std::string parts;
  for (const Array& a : arrays) {
    if (a.count <= a.most) continue;
    if (!parts.empty()) parts += ", ";
    parts += fmt::format("{} {} (at most {})", a.count, a.what, a.most);
  }
  return parts.empty() ? std::string() : std::string(TOO_LARGE) + parts;
}

std::string loop_limit_message(uint64_t loop_iterations) {
  return fmt::format("{}a pixel needs more than {} shader loop steps \u2013 split large groups into smaller ones",
                     TOO_LARGE, loop_iterations);
}

}  // namespace kvx
