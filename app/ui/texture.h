#pragma once
// Named GUI textures made from RGBA pictures (shading icons, part thumbnails,
// the news header). The shell lends a texture service that uploads to the GPU;
// without one (tests, window-less runs) a stand-in hands out ids and keeps the
// pictures, so the same code runs headless. A texture is released when the
// last handle to it goes.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/image.h"

namespace kvx::ui {

// One texture: its name, the toolkit's id of it (a GL texture name in the
// shell) and its size in pixels.
struct TextureRecord {
  std::string name;
  void* id = nullptr;
  uint32_t width = 0, height = 0;
  std::function<void(void*)> release;

  TextureRecord() = default;
  TextureRecord(const TextureRecord&) = delete;
  TextureRecord& operator=(const TextureRecord&) = delete;
  ~TextureRecord() {
    if (release) release(id);
  }
};
using Texture = std::shared_ptr<const TextureRecord>;

// How textures are made and released. Upload takes straight (not
// premultiplied) RGBA with sRGB colour; textures are filtered linearly, clamped
// at the edges and have no mip-maps. Upload answers null when it failed.
struct TextureService {
  std::function<void*(const Image&)> upload;
  std::function<void(void*)> release;
};

// A texture from the picture; null when the picture's size does not match its
// bytes or the upload failed.
Texture make_texture(const TextureService& service, std::string name, const Image& image);

// The stand-in without a GPU: distinct ids, the pictures kept by id while
// their textures live.
class HeadlessTextures {
 public:
  HeadlessTextures();
  const TextureService& service() const { return service_; }
  // The picture behind a live texture id, or null.
  const Image* picture(void* id) const;
  size_t live() const;

 private:
  struct State {
    uintptr_t next = 1;
    std::map<uintptr_t, Image> pictures;
  };
  std::shared_ptr<State> state_;
  TextureService service_;
};

}  // namespace kvx::ui
