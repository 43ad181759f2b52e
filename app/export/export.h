#pragma once
// The Export Mesh window's content. A skeleton for now.
#include "shell/app.h"

namespace kvx {

void export_window_ui(App& app);

}  // namespace kvx
