// Ed25519 signature check with OpenSSL.
#include "updater/signature.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include <memory>
#include <optional>

#ifndef KVX_UPDATE_PUBLIC_KEY
// A build can define KVX_UPDATE_PUBLIC_KEY to replace this default; verify_signature accepts it
// only if it decodes to exactly 32 bytes.
#define KVX_UPDATE_PUBLIC_KEY "AXeaUYCbZqn/e8Np9pfxi00DQR7SC8wWdWnllWFBwcQ="
#endif

namespace kvx {

std::string_view builtin_update_public_key() { return KVX_UPDATE_PUBLIC_KEY; }

std::string_view update_public_key(std::string_view setting) {
  // Surrounding blanks of a hand-edited setting do not count.
  const size_t first = setting.find_first_not_of(" \t\r\n");
  // A setting that is empty or holds only blanks falls back to the built-in key rather than
  // yielding an empty key.
  if (first == std::string_view::npos) return builtin_update_public_key();
  const size_t last = setting.find_last_not_of(" \t\r\n");
  // last is always found when first is, so the length is at least one; for "  k1\n" first is 2 and
  // last is 3, giving "k1".
  return setting.substr(first, last - first + 1);
}

Sha256 sha256(std::span<const uint8_t> data) {
  Sha256 out{};
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

std::string hex(std::span<const uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // High nibble first: byte 0xa7 gives 'a' from 0xa7 >> 4 = 10, then '7' from 0xa7 & 15.
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 15]);
  }
  return out;
}

std::string download_file_name(std::string_view url) {
  // The query or fragment is cut before the last slash is sought, so a slash inside it is ignored:
  // "d/pkg.zip?p=a/b" gives "pkg.zip". A trailing slash yields an empty name, which
  // update_statement rejects.
  url = url.substr(0, url.find_first_of("?#"));
  const size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

Result<std::string> update_statement(std::string_view version, std::string_view file_name, const Sha256& digest) {
  // Bytes from 0x80 up pass because each is read as unsigned char, so non-ASCII text is allowed; a
  // line feed is a control character, so neither value can add a line to the statement.
  auto plain = [](std::string_view s) {
    for (unsigned char c : s)
      if (c < 0x20 || c == 0x7f) return false;
    return !s.empty();
  };
  if (!plain(version)) return err("the version offered cannot be signed (empty, or a control character in it)");
  if (!plain(file_name))
    return err("the download address names no file that can be signed (empty, or a control character in it)");
  return fmt::format("{} update\nproduct: {}\nversion: {}\nfile: {}\nsha256: {}\n", PRODUCT_NAME, PRODUCT_NAME,
                     version, file_name, hex(digest));
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the final group may end in padding: "==" sets pad to 2 and "x=" sets it to 1; an '='
    // anywhere else reaches value() and makes the decode fail.
    const size_t pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Padded places count as zero bits; "TWE=" builds one 24-bit group and, with pad 1, emits
      // only its first two bytes, "Ma".
      const int v = k >= 4 - pad ? 0 : value(text[i + k]);
      if (v < 0) return std::nullopt;
      group = group << 6 | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<char>(group >> 8 & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

Status verify_signature(std::string_view public_key_base64, std::span<const uint8_t> data,
                        std::span<const uint8_t> signature) {
  const std::optional<std::string> key = decode_base64(public_key_base64);
  // The key is checked before the signature size, so a bad key is reported even when the signature
  // is also malformed.
  if (!key || key->size() != 32) return err("the update public key is not valid");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                                  key->size()),
      &EVP_PKEY_free);
  if (!pkey) return err("the update public key is not valid");
  if (signature.size() != SIGNATURE_SIZE) return err("the signature does not match the download");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, so the digest argument is null and the one-shot
  // EVP_DigestVerify below is used instead of update calls.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return err("the signature could not be checked");
  if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) != 1)
    return err("the signature does not match the download");
  return Ok{};
}

}  // namespace kvx
