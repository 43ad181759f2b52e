/*
 * Builds the default update address from the build-time host setting.
 */
#include "settings/settings.h"

#ifndef KVX_UPDATE_HOST
#define KVX_UPDATE_HOST "updates.kestrova.example"
#endif

namespace kvx {

std::string default_update_url() { return "https://" KVX_UPDATE_HOST "/updates.json"; }

}  // namespace kvx
