#pragma once
// Our interface layer over Dear ImGui 1.86: what the application's panels,
// windows and frame driver use of the GUI toolkit.
//   frame.h   one frame's input records and the requests sent back to the shell
//   input.h   key events, the shortcut queue and its hand-over to the widgets
//   panels.h  top, bottom, side and central panels
//   style.h   the theme (dark style, spacing, widget height, fills)
//   widgets.h text styles, hover texts, buttons with vector icons
//   fonts.h   interface fonts through fontconfig, fallback fonts, the atlas
//   icons.h   vector icons for pictographs beyond the fonts' reach
//   labels.h  labels with those pictographs in their text, and their buttons
//   text.h    heading and coloured text, text cut to a width
//   gpu.h     render-target facts, renderer resources, paint callbacks
//   image.h   RGBA pictures: decoding, PNG encoding and writing
//   texture.h named GUI textures from RGBA pictures, with a stand-in without a GPU
//   icon.h    the built-in program icon
//   native.h  the GLFW/OpenGL shell that runs it all (only main uses it)
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/gpu.h"
#include "ui/icon.h"
#include "ui/icons.h"
#include "ui/image.h"
#include "ui/input.h"
#include "ui/labels.h"
#include "ui/panels.h"
#include "ui/style.h"
#include "ui/text.h"
#include "ui/texture.h"
#include "ui/widgets.h"
