#pragma once
// View commands that the menus, the toolbar and the keyboard shortcuts share:
// the named camera views, turning the view around, switching the eyedropper,
// and the floor grid spacing the viewport draws and the toolbar shows.
#include <array>
#include <cstdint>
#include <string_view>

#include "settings/settings.h"

namespace kvx {

struct App;

// A named view: the menu label (20 characters, the key hint at the end) and
// the orbit angles in radians. Views never change the target, distance, field
// of view or projection.
struct CameraView {
  std::string_view label;
  float yaw;
  float pitch;
};

enum class NamedView : uint8_t { Front, Back, Right, Left, Top, Bottom, Isometric };

// In menu order; Top and Bottom stop 0.01° short of the poles.
extern const std::array<CameraView, 7> CAMERA_VIEWS;

void set_camera_view(Camera& camera, NamedView view);
// yaw + π; yaw is never wrapped.
void turn_camera_around(Camera& camera);

// The eyedropper switch (toolbar, key I): on starts picking and ends placing;
// off also forgets the apply step. The copied material stays.
void toggle_eyedropper(App& app);
// Straight into applying the copied material (the toolbar's swatch).
void enter_eyedropper_apply(App& app);

// The floor grid's step in mm: with automatic spacing 10^floor(log10(max(distance,
// 0.1) / 12)) within [0.1, 10000], otherwise grid_size within [0.1, 1000].
float floor_grid_spacing(const Settings& s);

}  // namespace kvx
