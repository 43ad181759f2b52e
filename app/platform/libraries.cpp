#include <dlfcn.h>

#include <mutex>

#include "platform/platform.h"

namespace kvx {

Result<SharedLibrary> open_library(const std::string& file_name) {
  // dlerror() is one buffer for the whole process: opening and reading the
  // reason why not are done under one lock.
  static std::mutex lock;
  const std::lock_guard hold(lock);
  void* handle = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return err(why ? std::string(why) : file_name + ": cannot be loaded");
  }
  return SharedLibrary{handle};
}

void* library_symbol(const SharedLibrary& library, const char* name) {
  return library.handle ? ::dlsym(library.handle, name) : nullptr;
}

}  // namespace kvx
