#pragma once
// The Info & News window's content. A skeleton for now: the heading and the
// buttons that close it.
#include "settings/settings.h"

namespace kvx {

void news_window_header(float width, float height, Settings& settings, bool& show_news);

}  // namespace kvx
