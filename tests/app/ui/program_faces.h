#pragma once
// The program's own faces and theme in a headless GUI, so that the widths a
// test measures are those a user sees.
#include <gtest/gtest.h>

#include <imgui.h>

#include "driver/driver.h"
#include "ui/fonts.h"
#include "ui/style.h"

namespace kvx::test {

inline void use_program_faces(ImGuiIO& io) {
  ImFontAtlas& atlas = *io.Fonts;
  atlas.Clear();
  const ui::FontDefinitions defs = ui::default_font_definitions();
  ui::add_fonts(atlas, defs);
  ASSERT_TRUE(atlas.Build());
  ui::apply_theme(kestrova_theme(), defs.size);
}

}  // namespace kvx::test
