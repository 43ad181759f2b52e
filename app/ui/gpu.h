#pragma once
// What the shell's GPU renderer offers the application: facts about the render
// target, a store of renderer resources keyed by type, and paint callbacks that
// draw into a screen rectangle inside the interface's render pass.
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace kvx::ui {

// Resources that paint callbacks share across frames (for instance the
// viewport renderer), one per type, behind a read-write lock.
class CallbackResources {
 public:
  template <class T>
  void insert(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    items_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    auto it = items_.find(std::type_index(typeid(T)));
    return it == items_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  void clear() {
    std::unique_lock lock(mutex_);
    items_.clear();
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

// The shell's OpenGL render state.
struct GpuState {
  std::string renderer;   // GL_RENDERER
  std::string version;    // GL_VERSION
  bool target_is_srgb = false;
  CallbackResources resources;
};

// Where a paint callback draws, in physical pixels with y measured downward
// from the top of the framebuffer.
struct PaintRect {
  int x = 0, y = 0, width = 0, height = 0;
  int framebuffer_width = 0, framebuffer_height = 0;
  float pixels_per_point = 1.0f;
};

// A paint callback: prepare runs once before the interface's render pass (for
// uploads), paint inside it with the rectangle scissored.
struct PaintCallback {
  std::function<void(CallbackResources&)> prepare;
  std::function<void(const PaintRect&, CallbackResources&)> paint;
};

}  // namespace kvx::ui
