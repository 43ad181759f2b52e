// Starting the export job from the shell.
#include <system_error>

#include <fmt/format.h>

#include "export/mesh_export.h"

namespace kvx {

// Recompiles before anything else, so the job meshes the program as the document stands now; a
// compile error ends the call with an error status and starts no thread.
void start_export(App& app, std::filesystem::path path) {
  sync_program(app);
  if (app.compile_error) {
    app.set_error_status(fmt::format("Export failed: {}", *app.compile_error));
    return;
  }
  // The progress, the abandon flag and the gate are each shared by the job, the running export and
  // the stop callback below, so all three see the same cancel and write state.
  auto progress = std::make_shared<MeshProgress>();
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  auto gate = std::make_shared<WriteGate>();
  auto channel = make_channel<ExportResult>();
  ExportJob job{std::move(channel.sender), std::move(path), app.program, progress, app.settings.export_, abandoned,
                gate};

  RunningExport running;
  running.receiver = std::move(channel.receiver);
  running.started = app.now();
  running.progress = progress;
  running.gate = gate;
  try {
    // The second callable is what JobThread runs when the running export is dropped: it raises
    // abandoned and cancel, and drop_write wakes a job waiting to write.
    running.thread = JobThread(
        [job = std::move(job)]() mutable {
          try {
            set_current_thread_name("kestrova-export");
            run_export_job(std::move(job));
          } catch (...) {
            // Nothing escapes the thread: its dropped sender tells the poll it died.
          }
        },
        [progress, abandoned, gate] {
          abandoned->store(true);
          progress->cancel.store(true);
          drop_write(*gate);
        });
  } catch (const std::system_error& e) {
    app.set_error_status(fmt::format("Export failed: could not start the export thread: {}", e.what()));
    return;
  }
  app.export_job = std::move(running);
}

}  // namespace kvx
