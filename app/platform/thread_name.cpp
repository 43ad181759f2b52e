#include <pthread.h>

#include <string>

#include "platform/platform.h"

namespace kvx {

void set_current_thread_name(std::string_view name) {
  // The kernel keeps 15 bytes and a terminator; longer names are refused whole.
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace kvx
