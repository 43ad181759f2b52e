#pragma once
// The updater's records: the update server's manifest, the one message of an
// update thread, and the state the application keeps between them.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"

namespace kvx {

// One release in the devlog.
struct DevlogEntry {
  std::string version;
  std::string date;
  std::vector<std::string> notes;
};

// The update server's answer.
struct UpdateManifest {
  std::string version;
  std::string date;
  std::string download_url;
  std::vector<DevlogEntry> devlog;
};

// The one message of an update thread.
namespace update_message {
struct Checked { UpdateManifest manifest; };
struct CheckFailed { std::string text; };
struct Installed { std::optional<std::string> error; };  // none: success
}  // namespace update_message

struct UpdateMessage {
  using Checked = update_message::Checked;
  using CheckFailed = update_message::CheckFailed;
  using Installed = update_message::Installed;
  std::variant<Checked, CheckFailed, Installed> v;
};

struct UpdaterState {
  std::optional<Receiver<UpdateMessage>> receiver;
  std::optional<UpdateManifest> manifest;
  std::optional<std::string> last_error;
  bool checking = false;
  bool installing = false;
};

}  // namespace kvx
