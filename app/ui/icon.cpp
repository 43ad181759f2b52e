/*
 * Hands out the compiled-in PNG bytes as a read-only span.
 */
#include "ui/icon.h"

namespace kvx::ui {

namespace {
const uint8_t ICON_PNG[] = {
#include "ui/resources/icon_png.inc"
};
}  // namespace

std::span<const uint8_t> icon_png() { return ICON_PNG; }

}  // namespace kvx::ui
