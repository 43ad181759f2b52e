/*
 * Makes texture records through a service's upload and release functions, and provides a GPU-less
 * service that keeps pictures in a shared map keyed by counter ids. Each record carries the
 * release function, so dropping its last handle releases the id.
 */
#include "ui/texture.h"

namespace kvx::ui {

Texture make_texture(const TextureService& service, std::string name, const Image& image) {
  // Computed in 64 bits so a size such as 65536 by 65536 does not wrap.
  const uint64_t bytes = static_cast<uint64_t>(image.width) * image.height * 4u;
  if (image.width == 0 || image.height == 0 || image.rgba.size() != bytes || !service.upload) return nullptr;
  void* id = service.upload(image);
  if (!id) return nullptr;
  auto t = std::make_shared<TextureRecord>();
  t->name = std::move(name);
  t->id = id;
  t->width = image.width;
  t->height = image.height;
  t->release = service.release;
  return t;
}

HeadlessTextures::HeadlessTextures() : state_(std::make_shared<State>()) {
  // The functions hold the state, so textures may outlive this object.
  std::shared_ptr<State> s = state_;
  service_.upload = [s](const Image& img) -> void* {
    // Ids start at 1 and only grow, so none is null, which make_texture reads as failure.
    uintptr_t id = s->next++;
    s->pictures[id] = img;
    return reinterpret_cast<void*>(id);
  };
  service_.release = [s](void* id) { s->pictures.erase(reinterpret_cast<uintptr_t>(id)); };
}

const Image* HeadlessTextures::picture(void* id) const {
  auto it = state_->pictures.find(reinterpret_cast<uintptr_t>(id));
  return it == state_->pictures.end() ? nullptr : &it->second;
}

size_t HeadlessTextures::live() const { return state_->pictures.size(); }

}  // namespace kvx::ui
