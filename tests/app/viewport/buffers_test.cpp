// The upload plan of the viewport's buffers: capacities, growth, binding
// rebuilds and the bytes written each frame.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "viewport/buffers.h"

namespace kvx {
namespace {

// Passed as the last uploaded generation, so any program generation, even 0, counts as not yet
// uploaded.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

struct Write {
  BufferSlot slot;
  uint64_t bytes;
  bool operator==(const Write&) const = default;
};

// Keeps only slot and size of the first write_count writes, so gtest can compare whole lists.
std::vector<Write> writes_of(const UploadPlan& p) {
  std::vector<Write> w;
  for (size_t i = 0; i < p.write_count; ++i) w.push_back({p.writes[i].slot, p.writes[i].bytes});
  return w;
}

TEST(ViewportBuffers, SlotTable) {
  const BufferCapacities caps;
  // Default capacities times element sizes: 1 uniform block of 288 bytes, 256 instructions of 128,
  // 64 fields of 4, 16 decals of 80, 64 pixels of 4 and 16 grids of 112.
  const uint64_t bytes[] = {288, 32768, 256, 1280, 256, 1792};
  for (size_t i = 0; i < BUFFER_SLOT_COUNT; ++i)
    EXPECT_EQ(slot_bytes(static_cast<BufferSlot>(i), caps.elements[i]), bytes[i]) << SLOT_SPECS[i].label;
  EXPECT_STREQ(SLOT_SPECS[0].label, "kestrova uniforms");
  EXPECT_STREQ(SLOT_SPECS[1].label, "sdf code");
  EXPECT_STREQ(SLOT_SPECS[5].label, "surface grids");
}

TEST(ViewportBuffers, GrownCapacityAndMinimumSize) {
  const std::pair<uint64_t, uint64_t> cases[] = {{0, 1},     {1, 1},     {2, 2},       {3, 4},
                                                  {65, 128}, {257, 512}, {1024, 1024}, {1025, 2048}};
  // Rounds up to a power of two, with 0 raised to 1: 65 becomes 128 and 1025 becomes 2048.
  for (auto [length, capacity] : cases) EXPECT_EQ(grown_capacity(length), capacity) << length;
  // The 16-byte floor of the 4-byte arrays only matters up to 4 elements.
  EXPECT_EQ(slot_bytes(BufferSlot::Fields, 1), 16u);
  EXPECT_EQ(slot_bytes(BufferSlot::DecalPixels, 4), 16u);
  // Five fields give 5 × 4 = 20 bytes, already past the 16-byte floor.
  EXPECT_EQ(slot_bytes(BufferSlot::Fields, 5), 20u);
  EXPECT_EQ(slot_bytes(BufferSlot::Decals, 1), 80u);
  // 2^62 instructions × 128 bytes exceed 64 bits, so the size is expected to saturate at the
  // maximum.
  EXPECT_EQ(slot_bytes(BufferSlot::Code, uint64_t{1} << 62), std::numeric_limits<uint64_t>::max());
}

TEST(ViewportBuffers, FirstFrameUploadsEvenAtGenerationZero) {
  UploadCounts c;
  c.program_generation = 0;
  c.code = 9;
  c.fields = 0;
  c.decals = 2;
  c.decal_pixels = 64;
  const UploadPlan p = plan_upload(BufferCapacities{}, kNever, c);
  EXPECT_TRUE(p.program_uploaded);
  EXPECT_EQ(p.uploaded_generation, 0u);
  EXPECT_EQ(p.binding_rebuilds, 0u);
  // An empty array writes nothing; the uniform block is always last.
  EXPECT_EQ(writes_of(p), (std::vector<Write>{{BufferSlot::Code, 9 * 128},
                                              {BufferSlot::Decals, 2 * 80},
                                              {BufferSlot::DecalPixels, 64 * 4},
                                              {BufferSlot::Uniforms, 288}}));
}

TEST(ViewportBuffers, GrowthTable) {
  struct Case {
    const char* what;
    UploadCounts counts;
    BufferCapacities after;
    uint32_t rebuilds;
  };
  auto counts = [](uint64_t code, uint64_t fields, uint64_t decals, uint64_t pixels, uint64_t grids) {
    UploadCounts c;
    c.program_generation = 1;
    c.code = code;
    c.fields = fields;
    c.decals = decals;
    c.decal_pixels = pixels;
    c.surface_grids = grids;
    return c;
  };
  const Case cases[] = {
      {"fits", counts(256, 64, 16, 64, 16), {{1, 256, 64, 16, 64, 16}}, 0},
      {"257 instructions", counts(257, 0, 0, 0, 0), {{1, 512, 64, 16, 64, 16}}, 1},
      {"65 field values", counts(1, 65, 0, 0, 0), {{1, 256, 128, 16, 64, 16}}, 1},
      {"code and decals together", counts(300, 0, 17, 0, 0), {{1, 512, 64, 32, 64, 16}}, 1},
      {"17 surface grids", counts(1, 0, 0, 0, 17), {{1, 256, 64, 16, 64, 32}}, 1},
      {"program and grids", counts(1000, 0, 0, 70000, 40), {{1, 1024, 64, 16, 131072, 64}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UploadPlan p = plan_upload(BufferCapacities{}, kNever, c.counts);
    EXPECT_EQ(p.capacities.elements, c.after.elements);
    EXPECT_EQ(p.binding_rebuilds, c.rebuilds);
    for (size_t i = 0; i < BUFFER_SLOT_COUNT; ++i)
      EXPECT_EQ(p.replaced[i], c.after.elements[i] != BufferCapacities{}.elements[i]) << i;
  }
  const UploadPlan code = plan_upload(BufferCapacities{}, kNever, cases[1].counts);
  // 512 instructions × 128 bytes = 65536.
  EXPECT_EQ(slot_bytes(BufferSlot::Code, code.capacities[BufferSlot::Code]), 65536u);
  const UploadPlan fields = plan_upload(BufferCapacities{}, kNever, cases[2].counts);
  EXPECT_EQ(slot_bytes(BufferSlot::Fields, fields.capacities[BufferSlot::Fields]), 512u);
}

TEST(ViewportBuffers, CapacitiesNeverShrink) {
  UploadCounts big;
  big.program_generation = 1;
  big.code = 257;
  const UploadPlan grown = plan_upload(BufferCapacities{}, kNever, big);
  UploadCounts small;
  small.program_generation = 2;
  small.code = 100;
  // Feeds the grown capacities back in with a newer generation, as the next frame would.
  const UploadPlan later = plan_upload(grown.capacities, grown.uploaded_generation, small);
  EXPECT_EQ(later.capacities[BufferSlot::Code], 512u);
  EXPECT_EQ(later.binding_rebuilds, 0u);
  EXPECT_FALSE(later.replaced[static_cast<size_t>(BufferSlot::Code)]);
  EXPECT_EQ(later.writes[0].bytes, 100u * 128);
}

TEST(ViewportBuffers, AFrameWithoutARecompileWritesUniformsAndGridsOnly) {
  UploadCounts c;
  c.program_generation = 7;
  c.code = 300;  // larger than the buffer, but already uploaded: nothing grows
  c.surface_grids = 3;
  BufferCapacities caps;
  // The uploaded generation equals the counts' generation, so the program is neither written nor
  // allowed to grow capacities.
  const UploadPlan p = plan_upload(caps, 7, c);
  EXPECT_FALSE(p.program_uploaded);
  EXPECT_EQ(p.uploaded_generation, 7u);
  EXPECT_EQ(p.capacities.elements, caps.elements);
  EXPECT_EQ(writes_of(p), (std::vector<Write>{{BufferSlot::SurfaceGrids, 3 * 112}, {BufferSlot::Uniforms, 288}}));
  c.surface_grids = 0;
  EXPECT_EQ(writes_of(plan_upload(caps, 7, c)), (std::vector<Write>{{BufferSlot::Uniforms, 288}}));
}

// The least a GL 4.3 device offers: 65,536 texels per buffer texture (8,192
// instructions) and 16 MiB per storage block.
constexpr DeviceLimits kLeast{65536, uint64_t{1} << 24};

TEST(ViewportBuffers, ArraysWithinTheDeviceLimitsNeedNoMessage) {
  UploadCounts c;
  // Default counts ask for nothing, so no limit applies.
  EXPECT_EQ(device_limit_message(c, kLeast), "");
  c.code = 8192;  // exactly the limit
  c.fields = 65536;
  // 2^24 / 80 rounds down to 209715 decals, the most one 16 MiB block holds.
  c.decals = (uint64_t{1} << 24) / 80;
  // 4-byte pixels: 2^24 / 4 = 2^22.
  c.decal_pixels = (uint64_t{1} << 22);
  // 2^24 / 112 rounds down to 149796 grids.
  c.surface_grids = (uint64_t{1} << 24) / 112;
  EXPECT_EQ(device_limit_message(c, kLeast), "");
}

TEST(ViewportBuffers, EachArrayPastItsLimitIsNamed) {
  struct Case {
    UploadCounts counts;
    const char* message;
  };
  const char* const prefix = "scene too large for this graphics device: ";
  const Case cases[] = {
      {{.code = 8193}, "8193 instructions (at most 8192)"},
      {{.fields = 65537}, "65537 field values (at most 65536)"},
      {{.decals = 209716}, "209716 decals (at most 209715)"},
      {{.decal_pixels = 4194305}, "4194305 decal pixels (at most 4194304)"},
      {{.surface_grids = 149797}, "149797 surface grids (at most 149796)"},
      {{.code = 9000, .decal_pixels = 5000000},
       "9000 instructions (at most 8192), 5000000 decal pixels (at most 4194304)"},
  };
  for (const Case& c : cases) EXPECT_EQ(device_limit_message(c.counts, kLeast), prefix + std::string(c.message));
  // A device without buffer textures or storage blocks draws nothing but the empty scene.
  UploadCounts one;
  one.code = 1;
  // All-zero limits reject even one instruction, yet the empty scene still passes.
  EXPECT_EQ(device_limit_message(one, DeviceLimits{}), std::string(prefix) + "1 instructions (at most 0)");
  EXPECT_EQ(device_limit_message(UploadCounts{}, DeviceLimits{}), "");
}

}  // namespace
}  // namespace kvx
