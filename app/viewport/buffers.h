#pragma once
// The viewport's six GPU buffers as bookkeeping: their labels, element sizes
// and capacities, and the plan of one frame's uploads (which buffers grow,
// whether the bindings must be rebuilt, which bytes are written). Pure; the
// renderer carries the plan out in GL.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvx {

// Binding points, in binding order.
enum class BufferSlot : uint8_t { Uniforms = 0, Code = 1, Fields = 2, Decals = 3, DecalPixels = 4, SurfaceGrids = 5 };
constexpr size_t BUFFER_SLOT_COUNT = 6;

struct SlotSpec {
  const char* label;
  uint64_t element_size;      // bytes
  uint64_t initial_capacity;  // elements
};
inline constexpr std::array<SlotSpec, BUFFER_SLOT_COUNT> SLOT_SPECS{{
    {"kestrova uniforms", 288, 1},
    {"sdf code", 128, 256},
    {"sdf fields", 4, 64},
    {"decals", 80, 16},
    {"decal pixels", 4, 64},
    {"surface grids", 112, 16},
}};

// Capacity for an array that outgrew its buffer: the smallest power of two not
// below the length (1 for a length below 2).
uint64_t grown_capacity(uint64_t length);
// Bytes of a buffer of `capacity` elements; the two arrays of 4-byte elements
// never get less than 16 bytes.
uint64_t slot_bytes(BufferSlot slot, uint64_t capacity);

// Elements each buffer holds; capacities only grow.
struct BufferCapacities {
  std::array<uint64_t, BUFFER_SLOT_COUNT> elements{SLOT_SPECS[0].initial_capacity, SLOT_SPECS[1].initial_capacity,
                                                   SLOT_SPECS[2].initial_capacity, SLOT_SPECS[3].initial_capacity,
                                                   SLOT_SPECS[4].initial_capacity, SLOT_SPECS[5].initial_capacity};
  uint64_t operator[](BufferSlot s) const { return elements[static_cast<size_t>(s)]; }
  uint64_t& operator[](BufferSlot s) { return elements[static_cast<size_t>(s)]; }
};

// What one frame's paint callback carries, in elements.
struct UploadCounts {
  uint64_t program_generation = 0;
  uint64_t code = 0, fields = 0, decals = 0, decal_pixels = 0;
  uint64_t surface_grids = 0;
};

struct BufferWrite {
  BufferSlot slot = BufferSlot::Uniforms;
  uint64_t bytes = 0;  // from offset 0
};

struct UploadPlan {
  BufferCapacities capacities;                    // after this frame
  std::array<bool, BUFFER_SLOT_COUNT> replaced{};  // slot gets a new buffer of its new capacity
  // New binding sets this frame: one when any program array grew, one more
  // when the surface grids grew.
  uint32_t binding_rebuilds = 0;
  std::array<BufferWrite, BUFFER_SLOT_COUNT> writes{};  // in the order they are made
  size_t write_count = 0;
  uint64_t uploaded_generation = 0;
  bool program_uploaded = false;  // the program arrays travel this frame
};

// The uploads of one frame: the program arrays (code, fields, decals, decal
// pixels) only when the generation differs from the uploaded one, growing
// buffers that are too small; then the surface grids and the uniform block,
// every frame. An empty array writes nothing and leaves the old bytes.
UploadPlan plan_upload(const BufferCapacities& capacities, uint64_t uploaded_generation, const UploadCounts& counts);

// How much the device lets the shader read: texels of one buffer texture (the
// code at eight per instruction, the fields at one per value) and bytes of one
// storage block (decals, decal pixels, surface grids); and how many loop
// iterations one invocation may run in all (all ones: no limit).
struct DeviceLimits {
  uint64_t texture_buffer_texels = 0;
  uint64_t storage_block_bytes = 0;
  uint64_t loop_iterations = 0;
};
constexpr uint64_t CODE_TEXELS_PER_INSTRUCTION = 8;

// Why the arrays cannot be drawn on this device, or empty when every array
// fits: beyond its limit the shader would stop reading and draw a wrong picture.
std::string device_limit_message(const UploadCounts& counts, const DeviceLimits& limits);

// Why a traced picture is not shown: some pixel's work ran past the loop
// iterations the driver lets an invocation run, so its loops were ended early.
std::string loop_limit_message(uint64_t loop_iterations);

}  // namespace kvx
