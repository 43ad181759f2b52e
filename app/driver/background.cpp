// Step 4 of the frame: the results of the background jobs, each channel asked
// once without waiting. A job thread that ended without sending (its channel is
// closed empty) is reported as a failure of that job, so nothing waits forever.
#include <fmt/format.h>

#include "driver/driver.h"

namespace kvx {

namespace {

// The job's one message; `died` stands in for it when the sender is gone
// without sending. None while the job is still running.
template <class T, class Died>
std::optional<T> receive(Receiver<T>& rx, Died died) {
  if (std::optional<T> m = rx.try_recv()) return m;
  if (rx.state() == Poll::Closed) return died();
  return std::nullopt;
}

}  // namespace

std::string export_status_text(const ExportSummary& s) {
  // The air of thin hollows and the solid of crumbs are often a few
  // hundredths of a mm³: below one it says so rather than round to nothing.
  const auto volume = [](double v) { return v < 0.005 ? std::string("under 0.01") : fmt::format("{:.2f}", v); };
  std::string cleared;
  if (s.hollows_filled > 0)
    cleared += fmt::format(", {} sealed hollow{} filled ({} mm³)", s.hollows_filled, s.hollows_filled == 1 ? "" : "s",
                           volume(s.hollow_volume));
  if (s.crumbs_dropped > 0)
    cleared += fmt::format(", {} loose crumb{} dropped ({} mm³)", s.crumbs_dropped, s.crumbs_dropped == 1 ? "" : "s",
                           volume(s.crumb_volume));
  return fmt::format("Exported {} – {} triangles, {:.1f}×{:.1f}×{:.1f} mm, {}{}, {:.1f} s", path_text(s.path),
                     s.triangles, s.size[0], s.size[1], s.size[2],
                     s.open_edges == 0 ? "watertight" : "NOT watertight", cleared, s.seconds);
}

void poll_export(App& app) {
  if (!app.export_job) return;
  std::optional<ExportResult> result = receive(app.export_job->receiver, [] {
    return ExportResult{std::string("export job ended unexpectedly")};
  });
  if (!result) return;
  app.export_job.reset();
  if (const auto* summary = std::get_if<ExportSummary>(&*result)) {
    app.set_status(export_status_text(*summary));
    app.show_export = false;
  } else if (const std::string& text = std::get<std::string>(*result); text == MeshError::cancelled().message()) {
    app.set_status("Export cancelled");
  } else {
    app.set_error_status(fmt::format("Export failed: {}", text));
  }
}

void poll_updater(App& app) {
  UpdaterState& u = app.updater;
  if (!u.receiver) return;
  std::optional<UpdateMessage> message = receive(*u.receiver, [&u] {
    if (u.installing) return UpdateMessage{UpdateMessage::Installed{"update install ended unexpectedly"}};
    return UpdateMessage{UpdateMessage::CheckFailed{"update check ended unexpectedly"}};
  });
  if (!message) return;
  u.receiver.reset();
  if (auto* checked = std::get_if<UpdateMessage::Checked>(&message->v)) {
    u.checking = false;
    u.manifest = std::move(checked->manifest);
  } else if (auto* failed = std::get_if<UpdateMessage::CheckFailed>(&message->v)) {
    u.checking = false;
    u.last_error = std::move(failed->text);
  } else {
    auto& installed = std::get<UpdateMessage::Installed>(message->v);
    u.installing = false;
    if (installed.error) {
      u.last_error = std::move(*installed.error);
    } else {
      // The installer's script replaces the program once it has ended; unsaved
      // changes go through the prompt first instead of being dropped.
      u.installed = true;
      request_file_action(app, FileAction{FileAction::Quit{}});
    }
  }
}

void poll_thumbnails(App& app, ui::Frame& f) {
  if (!app.thumbnail_rx) return;
  std::optional<std::vector<PartThumbnail>> list = app.thumbnail_rx->try_recv();
  if (!list && app.thumbnail_rx->state() != Poll::Closed) return;
  app.thumbnail_rx.reset();
  if (!list) {
    app.set_error_status("Part thumbnails failed: thumbnail job ended unexpectedly");
    return;
  }
  for (const PartThumbnail& t : *list) {
    ui::Image picture{THUMB_SIZE, THUMB_SIZE, t.pixels};
    // A texture already there for the part is released when replaced; a
    // picture of the wrong size makes none.
    if (ui::Texture tex = f.make_texture(fmt::format("thumb_{}", t.id), picture))
      app.thumbnail_textures[t.id] = std::move(tex);
  }
  // The parts library shows the pictures without waiting for input.
  f.request_repaint();
}

void poll_jobs(App& app, ui::Frame& f) {
  poll_export(app);
  make_matcap_icons(app, f);
  poll_thumbnails(app, f);
  poll_updater(app);
  // A finished install quits at the close check that starts the next frame;
  // that frame comes at once, not with the next input.
  if (app.close_now) f.request_repaint();
}

}  // namespace kvx
