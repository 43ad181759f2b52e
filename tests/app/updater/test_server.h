#pragma once
// A small HTTPS server on 127.0.0.1 for the updater's tests: a fresh key and
// self-signed certificate (for the address 127.0.0.1) made in-process, fixed
// answers per path, one connection at a time on its own thread. It stops by
// itself when the test ends. Also the publisher's side of signing: an Ed25519
// key pair and its signatures.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace kvx::test {

struct Answer {
  int status = 200;
  std::string body;
  std::vector<std::string> headers;  // extra header lines, "Name: value"
  bool no_length = false;            // no Content-Length: the body ends with the connection
  // Stalls: before any answer, or after the headers and the first `sent`
  // bytes of the body, until the client hangs up or the server stops.
  bool stall_before_headers = false;
  bool stall_in_body = false;
  size_t sent = 0;
};

class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // "https://127.0.0.1:{port}{path}"
  std::string url(const std::string& path) const;
  // The server's certificate, to be trusted by the client.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  void answer(const std::string& path, Answer a);
  // Requests served for a path so far.
  int hits(const std::string& path);

 private:
  void run();
  void serve(int fd);

  TempDir dir_;
  std::filesystem::path ca_file_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> hits_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The publisher's key pair.
struct SigningKey {
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  std::string public_base64() const;
  std::string sign(const std::string& data) const;  // 64 raw bytes
  void* key = nullptr;  // EVP_PKEY
};

// A ZIP archive made with libarchive; entries are written as given (names
// with ".." or "/" too).
struct ZipEntry {
  enum class Kind { File, Folder, Symlink } kind = Kind::File;
  std::string name;
  std::string content;  // a file's bytes, or the link's target
  int mode = 0644;
};
std::string make_zip(const std::vector<ZipEntry>& entries);

}  // namespace kvx::test
