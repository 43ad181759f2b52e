#include "settings/settings.h"

namespace kvx {

Settings load_settings(const KeyValueStore* store) {
  if (!store) return Settings{};
  auto text = store->get(kSettingsKey);
  if (!text) return Settings{};
  // One fault anywhere discards every stored field; the user is not told and the
  // stored text stays until the next save replaces it.
  auto s = read_settings(*text);
  return s.ok() ? std::move(*s) : Settings{};
}

void save_settings(KeyValueStore& store, const Settings& s) {
  auto text = write_settings(s);
  // A failed write stores nothing, so the last good text stays.
  if (text.ok()) store.set(kSettingsKey, std::move(*text));
}

}  // namespace kvx
