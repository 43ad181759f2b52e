#include "ir/compile.h"
#include "scene/equality.h"
#include "shell/app.h"

namespace kvx {

void sync_program(App& app) {
  if (app.last_compiled && document_eq(*app.last_compiled, app.document)) return;
  auto compiled = compile_document(app.document);
  if (compiled.ok()) {
    Program& p = compiled.value();
    // A name, a lock or an opened branch changes the document but not what is
    // drawn or picked: the program in use stays, and with its generation the
    // viewport's picture, so such an edit costs no upload and no trace.
    if (!app.program || app.program_generation == 0 || !same_program(*app.program, p)) {
      app.gpu_code = std::make_shared<const std::vector<Instr>>(p.code);
      app.gpu_fields = std::make_shared<const std::vector<float>>(p.fields);
      app.gpu_decals = std::make_shared<const std::vector<DecalGpu>>(p.decals);
      app.gpu_decal_pixels = std::make_shared<const std::vector<uint32_t>>(p.decal_pixels);
      app.program = std::make_shared<const Program>(std::move(p));
      ++app.program_generation;
    }
    app.compile_error.reset();
  } else {
    // The old program stays in use; an edit triggers the next attempt.
    app.compile_error = compiled.error().message();
  }
  app.last_compiled = clone_document(app.document);
}

}  // namespace kvx
