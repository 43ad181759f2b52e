/*
 * Serves the updater's tests over HTTPS on the loopback address, signs data with an Ed25519 key,
 * and builds ZIP archives. The constructor makes an EC key and a self-signed certificate, writes
 * the certificate to a PEM file clients can trust, binds an ephemeral loopback port and starts a
 * thread running run(). That thread accepts one connection at a time and hands it to serve(),
 * which reads the request line, counts a hit and looks up the canned Answer under mutex_. It then
 * writes that answer or stalls. The destructor raises stop_ and joins; both loops poll every 20 ms
 * so they notice it.
 */
#include "app/updater/test_server.h"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "platform/platform.h"

namespace kvx::test {

namespace {

// Builds the extension from an OpenSSL config string with the certificate as both issuer and
// subject, as it is self-signed. It throws if the string does not parse. X509_add_ext stores its
// own copy, so the local one is freed.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A P-256 key and a self-signed certificate for 127.0.0.1.
X509* make_certificate(EVP_PKEY* key) {
  X509* cert = X509_new();
  // Version value 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour before creation to a day after, so a client clock that lags slightly still
  // accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
  add_extension(cert, NID_subject_key_identifier, "hash");
  X509_sign(cert, key, EVP_sha256());
  return cert;
}

// SSL_write takes an int length, so each call sends at most 64 KiB. The loop advances past partial
// writes and returns false on the first failed write.
bool write_all(SSL* ssl, const char* data, size_t size) {
  while (size > 0) {
    const int n = SSL_write(ssl, data, static_cast<int>(std::min<size_t>(size, 1 << 16)));
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Statuses not listed get the generic phrase "Status"; the numeric code in the status line is
// still exact.
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
  }
  return "Status";
}

}  // namespace

HttpsServer::HttpsServer() {
  ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = make_certificate(key);
  ca_file_ = dir_ / "server.pem";
  FILE* f = std::fopen(ca_file_.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  // The context takes its own references to the certificate and key, so the local ones can be
  // freed right after.
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  ctx_ = ctx;

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname reads it back into port_ for url().
  addr.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0)
    throw std::runtime_error("test server cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, so run() only sees fully set-up members.
  thread_ = std::thread([this] { run(); });
}

HttpsServer::~HttpsServer() {
  // run() and any stall check stop_ every 20 ms, so join returns shortly. The listener is closed
  // only after the thread can no longer poll it.
  stop_ = true;
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Replaces any earlier answer for the path; connections accepted afterwards see it.
void HttpsServer::answer(const std::string& path, Answer a) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(a);
}

// operator[] inserts a zero count for a path never requested, so the result is 0.
int HttpsServer::hits(const std::string& path) {
  std::lock_guard lock(mutex_);
  return hits_[path];
}

void HttpsServer::run() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The short timeout bounds how long a stop request waits while no client connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Served on this thread, so connections are strictly sequential and a stalled answer delays
    // every later client.
    serve(fd);
    ::close(fd);
  }
}

void HttpsServer::serve(int fd) {
  // Five-second send and receive timeouts keep a silent client from blocking the handshake, reads
  // or writes indefinitely.
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(static_cast<SSL_CTX*>(ctx_)), &SSL_free);
  SSL_set_fd(ssl.get(), fd);
  if (SSL_accept(ssl.get()) <= 0) return;
  std::string request;
  char buf[4096];
  // Reads until the blank line ending the headers or until 64 KiB; any request body is ignored.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const int n = SSL_read(ssl.get(), buf, sizeof buf);
    if (n <= 0) return;
    request.append(buf, static_cast<size_t>(n));
  }
  // The path is the text between the first two spaces, query included: "GET /a?x=1 HTTP/1.1" gives
  // "/a?x=1". A line lacking two spaces yields "".
  const size_t a = request.find(' '), b = request.find(' ', a + 1);
  const std::string path = a == std::string::npos || b == std::string::npos ? "" : request.substr(a + 1, b - a - 1);
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    // Counted before answering, so 404s and stalled requests are counted too.
    ++hits_[path];
    auto it = answers_.find(path);
    if (it != answers_.end())
      answer = it->second;
    else
      answer.status = 404;
  }
  // Holds the connection until the server stops or the client hangs up (or
  // sends anything, such as its TLS close notice).
  auto stall = [this, fd] {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      // Any readiness, hangup or error on the socket ends the wait.
      if (::poll(&p, 1, 20) != 0) return;
    }
  };
  if (answer.stall_before_headers) return stall();
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
  // Without Content-Length the Connection: close header tells the client the body runs to the end
  // of the connection.
  if (!answer.no_length) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  head += "Connection: close\r\n";
  // Extra lines follow the fixed headers verbatim, so a redirect test can add a Location line
  // here.
  for (const std::string& h : answer.headers) head += h + "\r\n";
  head += "\r\n";
  if (!write_all(ssl.get(), head.data(), head.size())) return;
  if (answer.stall_in_body) {
    // The partial body is capped at its full length; whether it was written matters less than the
    // stall that follows.
    write_all(ssl.get(), answer.body.data(), std::min(answer.sent, answer.body.size()));
    return stall();
  }
  if (!write_all(ssl.get(), answer.body.data(), answer.body.size())) return;
  // The TLS close notice is sent only after a complete answer; every early return just drops the
  // socket.
  SSL_shutdown(ssl.get());
}

SigningKey::SigningKey() {
  // Ed25519 keys are generated through a context; the key is kept as an EVP_PKEY in the void*
  // member and freed by the destructor.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY* k = nullptr;
  EVP_PKEY_keygen_init(ctx);
  EVP_PKEY_keygen(ctx, &k);
  EVP_PKEY_CTX_free(ctx);
  key = k;
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); }

std::string SigningKey::public_base64() const {
  // An Ed25519 public key is 32 bytes. Base64 turns that into 44 characters plus the NUL
  // EVP_EncodeBlock writes, so 64 bytes suffice; n excludes the NUL.
  unsigned char raw[32];
  size_t len = sizeof raw;
  EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key), raw, &len);
  unsigned char text[64];
  const int n = EVP_EncodeBlock(text, raw, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n));
}

std::string SigningKey::sign(const std::string& data) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 signs in one shot and takes no separate digest, hence the null digest type.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key));
  std::string sig(64, '\0');
  size_t len = sig.size();
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                 reinterpret_cast<const unsigned char*>(data.data()), data.size());
  EVP_MD_CTX_free(ctx);
  // Trims the buffer to the length EVP_DigestSign reports; for Ed25519 that is 64 bytes.
  sig.resize(len);
  return sig;
}

namespace {

// libarchive's writer, loaded as the updater loads its reader: a test program
// that packs no archive starts without it.
struct ArchiveWriter {
  // Each pointer has the exact type of the libarchive prototype, so calls are checked against the
  // header while the symbol is found at run time.
  decltype(&archive_write_new) write_new = nullptr;
  decltype(&archive_write_set_format_zip) set_format_zip = nullptr;
  decltype(&archive_write_open) open = nullptr;
  decltype(&archive_write_header) header = nullptr;
  decltype(&archive_write_data) data = nullptr;
  decltype(&archive_write_close) close = nullptr;
  decltype(&archive_write_free) free = nullptr;
  decltype(&archive_entry_new) entry_new = nullptr;
  decltype(&archive_entry_free) entry_free = nullptr;
  decltype(&archive_entry_set_pathname) set_pathname = nullptr;
  decltype(&archive_entry_set_filetype) set_filetype = nullptr;
  decltype(&archive_entry_set_size) set_size = nullptr;
  decltype(&archive_entry_set_symlink) set_symlink = nullptr;
  decltype(&archive_entry_set_perm) set_perm = nullptr;
};

ArchiveWriter load_archive_writer() {
  // Throws with the loader's message if the library cannot be opened. The || chain stops at the
  // first missing symbol and throws one general message.
  auto lib = open_library("libarchive.so.13");
  if (!lib) throw std::runtime_error(lib.error());
  ArchiveWriter w;
  if (!find_function(*lib, "archive_write_new", w.write_new) ||
      !find_function(*lib, "archive_write_set_format_zip", w.set_format_zip) ||
      !find_function(*lib, "archive_write_open", w.open) || !find_function(*lib, "archive_write_header", w.header) ||
      !find_function(*lib, "archive_write_data", w.data) || !find_function(*lib, "archive_write_close", w.close) ||
      !find_function(*lib, "archive_write_free", w.free) || !find_function(*lib, "archive_entry_new", w.entry_new) ||
      !find_function(*lib, "archive_entry_free", w.entry_free) ||
      !find_function(*lib, "archive_entry_set_pathname", w.set_pathname) ||
      !find_function(*lib, "archive_entry_set_filetype", w.set_filetype) ||
      !find_function(*lib, "archive_entry_set_size", w.set_size) ||
      !find_function(*lib, "archive_entry_set_symlink", w.set_symlink) ||
      !find_function(*lib, "archive_entry_set_perm", w.set_perm))
    throw std::runtime_error("libarchive.so.13 lacks a function the tests call");
  return w;
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  // A static local, so the library is looked up once, on first use. If loading throws, the static
  // stays uninitialized and the next call retries.
  static const ArchiveWriter w = load_archive_writer();
  std::string out;
  archive* a = w.write_new();
  w.set_format_zip(a);
  // The write callback appends each block to out; open and close callbacks are omitted.
  w.open(
      a, &out, nullptr,
      [](archive*, void* user, const void* data, size_t n) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
        // Returning n reports every byte as taken, so libarchive never retries a block.
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const ZipEntry& e : entries) {
    archive_entry* entry = w.entry_new();
    w.set_pathname(entry, e.name.c_str());
    switch (e.kind) {
      case ZipEntry::Kind::File:
        w.set_filetype(entry, AE_IFREG);
        // Only regular files get a size and data; folders and links are headers alone.
        w.set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ZipEntry::Kind::Folder: w.set_filetype(entry, AE_IFDIR); break;
      case ZipEntry::Kind::Symlink:
        w.set_filetype(entry, AE_IFLNK);
        w.set_symlink(entry, e.content.c_str());
        break;
    }
    // The mode is applied to every kind of entry, links and folders included.
    w.set_perm(entry, static_cast<mode_t>(e.mode));
    w.header(a, entry);
    if (e.kind == ZipEntry::Kind::File) w.data(a, e.content.data(), e.content.size());
    w.entry_free(entry);
  }
  // Closing finishes the archive, so out is complete only after this call.
  w.close(a);
  w.free(a);
  return out;
}

}  // namespace kvx::test
