// The HTTPS client over libcurl.
#include "updater/https.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <strings.h>

#include <memory>

#include "platform/platform.h"

namespace kvx {

namespace {

// libcurl and the TLS, name, proxy and directory libraries it pulls in (some
// forty) are loaded at the first request, not at start-up: most runs never
// check for updates, and each library costs every start of the program.
struct Curl {
  // Each pointer is typed from libcurl's own declaration, so a call through it is checked just as
  // a direct call would be.
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
};

constexpr const char* kCurlLibrary = "libcurl.so.4";

Result<Curl> load_curl() {
  auto lib = open_library(kCurlLibrary);
  if (!lib) return err(lib.error());
  Curl c;
  decltype(&curl_global_init) global_init = nullptr;
  // Any missing symbol fails the whole load. global_init is looked up only for the single call
  // below and is not kept.
  if (!find_function(*lib, "curl_global_init", global_init) || !find_function(*lib, "curl_easy_init", c.easy_init) ||
      !find_function(*lib, "curl_easy_cleanup", c.easy_cleanup) ||
      !find_function(*lib, "curl_easy_setopt", c.easy_setopt) ||
      !find_function(*lib, "curl_easy_perform", c.easy_perform) ||
      !find_function(*lib, "curl_easy_getinfo", c.easy_getinfo) ||
      !find_function(*lib, "curl_easy_strerror", c.easy_strerror))
    return err(fmt::format("{} lacks a function the updater calls", kCurlLibrary));
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return err(fmt::format("{} could not be set up", kCurlLibrary));
  return c;
}

// Loaded once, by whichever thread asks first.
const Result<Curl>& loaded_curl() {
  // A function-local static is initialised once even when two threads ask at the same time. A
  // failed load is kept as well, so every later request fails with the same text and nothing is
  // retried.
  static const Result<Curl> loaded = load_curl();
  return loaded;
}

// The state that the three callbacks share through their user pointer. It lives on the stack of
// https_stream for the length of one perform.
struct Transfer {
  const HttpsRequest* request = nullptr;
  const std::function<std::optional<std::string>(std::string_view)>* sink = nullptr;
  const Curl* api = nullptr;
  CURL* curl = nullptr;
  uint64_t received = 0;
  bool headers_done = false;  // the final response's headers have arrived
  bool location = false;      // the response being read names a redirect
  std::optional<long> bad_status;
  std::optional<std::string> sink_error;
  bool over_limit = false;
};

long response_code(const Curl& api, CURL* curl) {
  long code = 0;
  api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// libcurl calls this once per header line, and also for the headers of interim and redirect
// responses.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  // A new status line clears location, so the Location of an earlier redirect does not mark the
  // response that follows it.
  if (line.starts_with("HTTP/")) t.location = false;  // a new response begins
  // Header names are matched without regard to case: "Location:" and "location:" both set
  // location.
  if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) t.location = true;
  // Only the empty line that ends a header block goes on to the status check.
  if (line != "\r\n" && line != "\n") return n;
  // The end of one response's headers: an interim answer (1xx) or a redirect
  // that is followed is not the final response.
  const long code = response_code(*t.api, t.curl);
  // A 100 Continue (code 100) is skipped. A 301 with a Location is followed, so it is skipped too,
  // while a 304, or any 3xx without a Location, counts as the final response.
  if (code < 200 || (code >= 300 && code < 400 && t.location)) return n;
  t.headers_done = true;
  if (code >= 400) {
    t.bad_status = code;
    // libcurl then fails the perform with a write error; https_stream checks bad_status first, so
    // the status text is what gets reported.
    return 0;  // stops the transfer: the body of a refusal is not read
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Body bytes mean the headers are over, even if on_header never marked them so.
  t.headers_done = true;
  // The count includes this piece. With a limit of 4096 and 4000 bytes already read, a 200-byte
  // piece makes 4200, so the transfer stops before the sink sees that piece.
  t.received += n;
  if (t.received > t.request->max_body) {
    t.over_limit = true;
    return 0;
  }
  if (auto e = (*t.sink)(std::string_view(data, n))) {
    t.sink_error = std::move(*e);
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // A non-zero answer aborts the perform with CURLE_ABORTED_BY_CALLBACK. When no cancel flag is
  // given, the transfer is never stopped this way.
  return t.request->cancel && t.request->cancel->load() ? 1 : 0;
}

}  // namespace

std::string http_status_text(long status) { return fmt::format("http status: {}", status); }

std::string body_limit_text(uint64_t limit) {
  return fmt::format("the response body is larger than request limit: {}", limit);
}

Result<void, HttpsFailure> https_stream(const HttpsRequest& request,
                                        const std::function<std::optional<std::string>(std::string_view)>& sink) {
  const Result<Curl>& loaded = loaded_curl();
  if (!loaded) return err(HttpsFailure{false, fmt::format("the HTTPS client could not be set up: {}", loaded.error())});
  const Curl& api = *loaded;
  // The handle is cleaned up on every return path, through the cleanup function of the loaded
  // library.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) return err(HttpsFailure{false, "the HTTPS client could not be set up"});
  Transfer t;
  t.api = &api;
  t.request = &request;
  t.sink = &sink;
  t.curl = curl.get();
  // libcurl writes its detailed error here. The buffer starts zeroed, so a first byte of 0 means
  // no detail, and the generic text is used instead.
  char message[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  api.easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Both the first request and every redirect are limited to https.
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) api.easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  // This option refuses a body whose announced size is too large; on_body covers bodies whose size
  // is not announced.
  api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
  // No signals are used for timeouts, since the transfer runs on a worker thread.
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  api.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  api.easy_setopt(c, CURLOPT_HEADERDATA, &t);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // The progress callback that checks cancel runs only while progress is switched on.
  api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  api.easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = api.easy_perform(c);
  // A refused status aborts the perform too, so it is checked before rc to report the status
  // instead of a write error.
  if (t.bad_status) return err(HttpsFailure{false, http_status_text(*t.bad_status)});
  if (t.over_limit || rc == CURLE_FILESIZE_EXCEEDED) return err(HttpsFailure{true, body_limit_text(request.max_body)});
  if (t.sink_error) return err(HttpsFailure{true, std::move(*t.sink_error)});
  // Whether a cancel counts as in the body depends on whether the final headers had already
  // arrived.
  if (rc == CURLE_ABORTED_BY_CALLBACK) return err(HttpsFailure{t.headers_done, "cancelled"});
  if (rc != CURLE_OK)
    return err(HttpsFailure{t.headers_done, message[0] ? std::string(message) : api.easy_strerror(rc)});
  // A refusal that on_header did not stop still fails here.
  if (const long code = response_code(api, c); code >= 400) return err(HttpsFailure{false, http_status_text(code)});
  return Ok{};
}

Result<std::string, HttpsFailure> https_get(const HttpsRequest& request) {
  std::string body;
  // This sink never fails, so the only failures come from the transfer and its limits.
  auto r = https_stream(request, [&](std::string_view piece) -> std::optional<std::string> {
    body.append(piece);
    return std::nullopt;
  });
  if (!r) return err(r.error());
  return body;
}

}  // namespace kvx
