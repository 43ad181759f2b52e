#pragma once
// The node-creating and inset-pack commands that apply_actions dispatches to.
#include "shell/app.h"

namespace kvx {

void add_relief(App& app);
void add_decal(App& app);
void import_pack(App& app);
void save_selection_as_pack(App& app);

}  // namespace kvx
