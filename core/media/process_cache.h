#pragma once
// A process-wide map behind its own mutex, held only for one lookup or one
// insertion. Entries are never removed. Instances are created on first use and
// deliberately never destroyed, so a worker thread still running at exit never
// meets a destroyed map.
#include <mutex>
#include <optional>
#include <unordered_map>

namespace kvx::detail {

template <class K, class V, class Hash = std::hash<K>>
class ProcessCache {
 public:
  std::optional<V> find(const K& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  // A key inserted meanwhile by an overlapping computation is replaced.
  void insert(K key, V value) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_.insert_or_assign(std::move(key), std::move(value));
  }

 private:
  std::mutex mutex_;
  std::unordered_map<K, V, Hash> map_;
};

}  // namespace kvx::detail
