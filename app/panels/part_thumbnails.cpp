/*
 * Renders a still picture of each catalogue part on the CPU and hands the set to the UI through a
 * channel. render_part_thumbnail compiles the part's plate scene into a Program and casts one ray
 * per pixel from a fixed camera; rays that hit are lit by shade, and all others get the background
 * colour. render_part_thumbnails loops over PARTS on the worker thread, checking the stop flag
 * before each part. start_thumbnail_thread creates the channel, starts that thread, and keeps the
 * receiver in App, where the poll picks up the list.
 */
#include "panels/part_thumbnails.h"

#include <cmath>
#include <exception>
#include <string>
#include <system_error>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "base/colour.h"
#include "base/numeric.h"
#include "demo/scenes.h"
#include "eval/eval.h"
#include "ir/compile.h"
#include "parts/parts.h"
#include "platform/platform.h"
#include "scene/factories.h"
#include "settings/settings.h"
#include "shell/app.h"
#include "viewport/camera.h"

namespace kvx {

namespace {

constexpr glm::vec3 KEY_LIGHT(-0.44482562f, -0.54367578f, 0.71172106f);
constexpr glm::vec3 FILL_LIGHT(0.6837635f, 0.45584232f, 0.56980288f);
constexpr glm::vec3 BACKGROUND(0.11f, 0.115f, 0.125f);
// Grey level used for the colour bytes of the failure picture.
constexpr uint8_t FAILURE_GREY = 40;

std::vector<uint8_t> failure_picture() {
  // Every byte starts at the grey, and then each fourth byte (alpha) is set to 255, giving an
  // opaque uniform square.
  std::vector<uint8_t> px(size_t{THUMB_SIZE} * THUMB_SIZE * 4, FAILURE_GREY);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

// Reinhard tone map, then the sRGB curve, to a byte.
uint8_t encode(float v) {
  // Reinhard tone mapping turns any value of 0 or more into the range [0, 1): 1.0 gives 0.5 and
  // 3.0 gives 0.75.
  v = v / (v + 1.0f);
  v = linear_to_srgb(v);
  return static_cast<uint8_t>(clampf(std::round(v * 255.0f), 0.0f, 255.0f));
}

glm::vec3 normalize_or(const glm::vec3& v, const glm::vec3& fallback) {
  const float len = std::sqrt(glm::dot(v, v));
  // The negated comparison also catches a NaN length, so a zero, NaN or infinite vector gives the
  // fallback and never a divide by zero.
  if (!(len > 0.0f) || !std::isfinite(len)) return fallback;
  return v / len;
}

glm::vec3 shade(const Program& prog, const glm::vec3& origin, const glm::vec3& dir, const RayHit& rh) {
  const glm::vec3 p = origin + rh.t * dir;
  auto d = [&](const glm::vec3& q) { return eval_floor(prog, q, 0.0f).d; };
  constexpr float eps = 0.04f;
  const glm::vec3 k1(1, -1, -1), k2(-1, -1, 1), k3(-1, 1, -1), k4(1, 1, 1);
  // The normal is the distance gradient, estimated from four samples at the corners of a
  // tetrahedron eps away from p. A flat result falls back to +z.
  const glm::vec3 n = normalize_or(k1 * d(p + eps * k1) + k2 * d(p + eps * k2) + k3 * d(p + eps * k3) +
                                       k4 * d(p + eps * k4),
                                   glm::vec3(0, 0, 1));
  // Occlusion compares the distance 1.2 out along the normal with 1.2. In open space it is 1.0, at
  // a surface it is 0.5, and it never drops below 0.25.
  const float ao = clampf(0.5f + 0.5f * d(p + 1.2f * n) / 1.2f, 0.25f, 1.0f);
  const glm::vec3 h = normalize_or(KEY_LIGHT - dir, glm::vec3(0, 0, 1));
  const float rough = std::fmin(1.0f, std::fmax(0.08f, rh.hit.mat.y));
  // Turns roughness into a highlight exponent. A roughness of 0.5 gives 2/0.25 - 2 = 6, which is
  // raised to the floor of 4. The 0.08 floor would give about 310, which the cap cuts to 128.
  const float k = std::fmin(128.0f, std::fmax(4.0f, 2.0f / (rough * rough) - 2.0f));
  const float highlight = std::pow(std::fmax(glm::dot(n, h), 0.0f), k);
  const float light = 0.95f * std::fmax(glm::dot(n, KEY_LIGHT), 0.0f) +
                      0.25f * std::fmax(glm::dot(n, FILL_LIGHT), 0.0f) + 0.28f * ao;
  const float m = rh.hit.mat.x, e = rh.hit.mat.w;
  const glm::vec3 c = rh.hit.col;
  // m moves weight from the diffuse term to the highlight: at 0 it is 1 and 0.25, at 1 it is 0.35
  // and 0.9. The highlight tint also goes from white to the surface colour, and e adds the colour
  // unlit.
  const float kd = 1.0f - 0.65f * m, ks = 0.25f + 0.65f * m;
  const glm::vec3 tint = glm::vec3(1.0f - m) + m * c;
  return kd * c * light + ks * highlight * tint + e * c;
}

}  // namespace

std::vector<uint8_t> render_part_thumbnail(std::string_view part_id) {
  const Part* part = find_part(part_id);
  if (!part) return failure_picture();

  // The preview: the part dropped on a rounded plate whose top face is z = 0.
  const PartPlate plate = part_plate_scene(part_id);
  const float s = plate.plate_size;
  const Document& doc = plate.doc;
  auto compiled = compile_document(doc);
  if (!compiled) return failure_picture();
  const Program& prog = compiled.value();

  Camera cam;
  // The camera aims 2 above the plate top for Union parts and 1 below it for every other op.
  cam.target = glm::vec3(0, 0, part->op == CsgOp::Union ? 2.0f : -1.0f);
  cam.yaw = -1.3613569f;
  cam.pitch = 0.9773844f;
  cam.distance = s * 1.65f;
  cam.fov_y = 0.5585053f;
  cam.ortho = false;
  // The inverse of the view-projection for a square image takes points from the picture's
  // normalized coordinates back into the world.
  const glm::mat4 inv = glm::inverse(view_projection(cam, 1.0f));

  std::vector<uint8_t> px(size_t{THUMB_SIZE} * THUMB_SIZE * 4);
  const float size = static_cast<float>(THUMB_SIZE);
  for (uint32_t r = 0; r < THUMB_SIZE; ++r) {
    for (uint32_t c = 0; c < THUMB_SIZE; ++c) {
      // Pixel centres map onto [-1, 1]. Column 0 of 88 gives 1/88 - 1 ≈ -0.989, and y is flipped
      // so that row 0 is the top row.
      const float x = 2.0f * (static_cast<float>(c) + 0.5f) / size - 1.0f;
      const float y = 1.0f - 2.0f * (static_cast<float>(r) + 0.5f) / size;
      const glm::vec4 a = inv * glm::vec4(x, y, 0, 1), b = inv * glm::vec4(x, y, 1, 1);
      // Each ray runs through the unprojected points at depths 0 and 1, after the perspective
      // divide.
      const glm::vec3 origin = glm::vec3(a) / a.w, far = glm::vec3(b) / b.w;
      const glm::vec3 dir = normalize_or(far - origin, glm::vec3(0, 0, -1));
      glm::vec3 colour = BACKGROUND;
      // A ray that finds no surface within 400 keeps the background colour.
      if (auto hit = raymarch(prog, origin, dir, 400.0f)) colour = shade(prog, origin, dir, *hit);
      uint8_t* out = &px[(size_t{r} * THUMB_SIZE + c) * 4];
      out[0] = encode(colour.x);
      out[1] = encode(colour.y);
      out[2] = encode(colour.z);
      out[3] = 255;
    }
  }
  return px;
}

void render_part_thumbnails(Sender<std::vector<PartThumbnail>> sender, const std::atomic<bool>& stop) {
  std::vector<PartThumbnail> list;
  list.reserve(PARTS.size());
  for (const Part& p : PARTS) {
    // The flag is checked only between parts, so a stop takes effect after the current picture. It
    // returns without sending anything.
    if (stop.load(std::memory_order_relaxed)) return;
    list.push_back(PartThumbnail{std::string(p.id), render_part_thumbnail(p.id)});
  }
  sender.send(std::move(list));
}

void start_thumbnail_thread(App& app) {
  // Nothing starts while a receiver is still waiting or once thumbnails have arrived. A failed
  // start leaves both empty, so a later call tries again.
  if (app.thumbnail_rx || !app.thumbnail_textures.empty()) return;
  auto channel = make_channel<std::vector<PartThumbnail>>();
  // The worker and its stop callback each hold their own share of the flag, so it outlives neither
  // of them.
  std::shared_ptr<std::atomic<bool>> stop = app.thumbnail_stop;
  try {
    app.thumbnail_thread = JobThread(
        [sender = std::move(channel.sender), stop]() mutable {
          set_current_thread_name("kestrova-thumbs");
          // A failure drops the sender unsent; the poll then says the job ended.
          try {
            // The catch keeps an exception from leaving the thread body.
            render_part_thumbnails(std::move(sender), *stop);
          } catch (const std::exception&) {
          }
        },
        [stop] { stop->store(true); });
  } catch (const std::system_error&) {
    // When the thread cannot start, no receiver is stored, and the cards keep their placeholders.
    return;
  }
  // The receiver is stored only once the thread exists, so the poll never waits on a channel that
  // has no worker.
  app.thumbnail_rx = std::move(channel.receiver);
}

}  // namespace kvx
