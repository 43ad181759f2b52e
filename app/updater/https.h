#pragma once
// The updater's HTTPS client (libcurl): https only, also for every redirect
// (at most 10); the server's certificate and name always verified; one overall
// time limit from name resolution to the last byte; a limit on the body; a
// status of 400 or more is a failure; no header of the program's own.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kvx {

struct HttpsRequest {
  std::string url;
  std::chrono::milliseconds time_limit{6000};
  uint64_t max_body = 10u << 20;
  std::optional<std::filesystem::path> ca_file;  // none: the system's trusted certificates
  const std::atomic<bool>* cancel = nullptr;     // stops the transfer when it rises
};

// Why a request failed, and whether the response's body had begun: failures
// of the request itself (address, connection, TLS, redirects, status, time
// limit before the response) come before the body; reading it can fail after.
struct HttpsFailure {
  bool in_body = false;
  std::string text;
};

// The text of a failure for a status of 400 or more: "http status: 404".
std::string http_status_text(long status);
// The text of a body over the limit.
std::string body_limit_text(uint64_t limit);

// The whole body in memory.
Result<std::string, HttpsFailure> https_get(const HttpsRequest& request);

// The body handed to `sink` piece by piece as it arrives; a sink that answers
// an error text stops the transfer with that text.
Result<void, HttpsFailure> https_stream(const HttpsRequest& request,
                                        const std::function<std::optional<std::string>(std::string_view)>& sink);

}  // namespace kvx
