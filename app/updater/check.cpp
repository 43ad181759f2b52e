// Starting the update check and the install, and the check thread's work.
#include <fmt/format.h>

#include <exception>
#include <new>

#include "settings/notation.h"
#include "shell/app.h"
#include "updater/https.h"
#include "updater/signature.h"
#include "updater/updater.h"

namespace kvx {

using namespace std::chrono_literals;

namespace {

// Unicode white space (the White_Space property) at the start of UTF-8 text:
// its length in bytes, or 0.
size_t space_at(std::string_view s) {
  // b(i) reads byte i as unsigned and gives 0 past the end, so a multibyte form cut short, such as
  // a lone 0xc2 at the end, matches nothing and counts as no space.
  const auto b = [&](size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : 0; };
  const uint8_t c = b(0);
  // The ASCII space plus tab, line feed, vertical tab, form feed and carriage return (0x09 to
  // 0x0d) take one byte each.
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // C2 85 and C2 A0 are the UTF-8 forms of U+0085 and U+00A0.
  if (c == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
  if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  // The lead bytes E2 80 cover U+2000 to U+203F; the third byte picks the spaces among them.
  if (c == 0xe2 && b(1) == 0x80) {
    const uint8_t d = b(2);
    if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;  // U+2000-200A, 2028, 2029, 202F
  }
  if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;  // U+205F
  return 0;
}

// An address of nothing but white space starts nothing.
bool blank(std::string_view s) {
  // Each pass strips one white-space character. Any other byte, including one that is not valid
  // UTF-8, ends it with false; an empty address is blank too.
  while (!s.empty()) {
    const size_t n = space_at(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

// The thread's message, also when its work throws.
template <class Work>
UpdateMessage guarded(Work work, bool install) {
  // The failure has the kind the caller waits for: an install answers Installed with the error
  // text, a check answers CheckFailed.
  auto failure = [install](std::string text) {
    return install ? UpdateMessage{UpdateMessage::Installed{std::move(text)}}
                   : UpdateMessage{UpdateMessage::CheckFailed{std::move(text)}};
  };
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

// Starts one updater thread that sends the message its work answers.
template <class Work>
Status start_job(UpdaterState& state, std::string name, bool install, Work work) {
  // Each job gets a fresh channel, so the receiver only ever holds the answer of the latest job.
  Channel<UpdateMessage> ch = make_channel<UpdateMessage>();
  // The previous receiving end is dropped: an answer still due on it is never seen.
  state.receiver = std::move(ch.receiver);
  // The closure holds the sender through a shared pointer, and the work runs inside guarded, so
  // even a throwing job still sends one message on tx.
  auto tx = std::make_shared<Sender<UpdateMessage>>(std::move(ch.sender));
  Status started = state.jobs.start(std::move(name), [tx, install, work = std::move(work)](const std::atomic<bool>& cancel) mutable {
    tx->send(guarded([&] { return work(cancel); }, install));
  });
  // A thread that never started will never answer, so its receiver is dropped instead of being
  // left waiting.
  if (!started) state.receiver.reset();
  return started;
}

}  // namespace

UpdateMessage check_for_update(const std::string& url, const UpdaterConfig& config, const std::atomic<bool>* cancel) {
  // The manifest body may be at most 10 MiB (10 << 20 bytes); the time limit and certificate file
  // come from the config.
  HttpsRequest request{url, config.check_time_limit, 10u << 20, config.ca_file, cancel};
  auto body = https_get(request);
  if (!body) {
    const HttpsFailure& f = body.error();
    // A failure after the body began already carries its own full text, such as the body-limit
    // text; earlier failures get the "Update check failed" prefix.
    return {UpdateMessage::CheckFailed{f.in_body ? f.text : fmt::format("Update check failed: {}", f.text)}};
  }
  if (!notation::valid_utf8(*body)) return {UpdateMessage::CheckFailed{"stream did not contain valid UTF-8"}};
  auto manifest = read_manifest(*body);
  if (!manifest) return {UpdateMessage::CheckFailed{fmt::format("Invalid update manifest: {}", manifest.error())}};
  return {UpdateMessage::Checked{std::move(*manifest)}};
}

void start_update_check(UpdaterState& state, std::string url) {
  // Only one job runs at a time; a call during a check or an install does nothing.
  if (state.checking || state.installing) return;
  // A blank address is ignored without setting last_error.
  if (blank(url)) return;
  state.checking = true;
  state.last_error.reset();
  Status started = start_job(state, "kestrova-update-check", false,
                             [url = std::move(url), config = state.config](const std::atomic<bool>& cancel) {
                               return check_for_update(url, config, &cancel);
                             });
  // Clearing checking lets a later call try again.
  if (!started) {
    state.checking = false;
    state.last_error = fmt::format("Could not start the update check: {}", started.error());
  }
}

void start_update_install(UpdaterState& state, const UpdateManifest& offer, std::string_view public_key) {
  // A check that runs would otherwise lose its answer (the receiver is
  // replaced) and keep `checking` set for good.
  if (state.installing || state.checking || state.installed) return;
  if (blank(offer.download_url)) return;
  // Owned copies are taken because offer is a reference the thread may outlive.
  std::string url = offer.download_url, version = offer.version;
  state.installing = true;
  state.last_error.reset();
  InstallOptions options;
  options.public_key = std::string(update_public_key(public_key));
  options.ca_file = state.config.ca_file;
  // A target that could not be resolved is not refused here; the thread reports its error as the
  // install's failure text.
  Result<InstallTarget> target = state.config.install_target;
  Status started = start_job(state, "kestrova-update-install", true,
                             [url = std::move(url), version = std::move(version), options = std::move(options),
                              target = std::move(target)](const std::atomic<bool>& cancel) mutable {
                               if (!target) return UpdateMessage{UpdateMessage::Installed{target.error()}};
                               options.target = *target;
                               options.cancel = &cancel;
                               Status s = install_update(version, url, options);
                               return UpdateMessage{UpdateMessage::Installed{
                                   s ? std::nullopt : std::optional<std::string>(s.error())}};
                             });
  if (!started) {
    state.installing = false;
    state.last_error = fmt::format("Could not start the update install: {}", started.error());
  }
}

void start_update_check_at_startup(App& app) {
  // A run with a screenshot path makes no automatic check.
  if (app.settings.auto_check_updates && !app.screenshot_path) start_update_check(app.updater, app.settings.update_url);
}

}  // namespace kvx
