#pragma once
// The check that a download comes from the program's publisher: a detached
// Ed25519 signature, made with the publisher's private key and checked
// against its public key, over a statement of what is installed: the
// product, the version offered, the download's file name and the SHA-256 of
// its bytes. A signature of the bytes alone would let whoever controls the
// manifest offer any file ever signed (an old release, an archive as the
// executable) under any version.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kvx {

// The publisher's public key built into the program: base64 of the 32 bytes
// of an Ed25519 key, a setting of the build.
std::string_view builtin_update_public_key();

// The key an install checks against: the setting when it holds one, else the
// built-in key.
std::string_view update_public_key(std::string_view setting);

// Size of an Ed25519 signature; the ".sig" file holds exactly these bytes.
inline constexpr size_t SIGNATURE_SIZE = 64;

inline constexpr std::string_view PRODUCT_NAME = "Kestrova";

using Sha256 = std::array<uint8_t, 32>;
Sha256 sha256(std::span<const uint8_t> data);
// Lower-case hexadecimal, two digits a byte.
std::string hex(std::span<const uint8_t> bytes);

// The file name a download address names: the last step of its path, with
// any query ("?…") and fragment ("#…") removed, as it stands (no decoding).
std::string download_file_name(std::string_view url);

// The statement the publisher signs for a release, five lines each ended by
// a line feed:
//   Kestrova update
//   product: Kestrova
//   version: {the manifest's version, as it stands}
//   file: {download_file_name of the download address}
//   sha256: {hex of the SHA-256 of the downloaded bytes}
// Fails when the version or the file name is empty or holds a control
// character, which could make two different releases read alike.
Result<std::string> update_statement(std::string_view version, std::string_view file_name, const Sha256& digest);

// Succeeds when `signature` is the key's signature of `data`; otherwise fails
// with the reason ("the update public key is not valid", "the signature does
// not match the download").
Status verify_signature(std::string_view public_key_base64, std::span<const uint8_t> data,
                        std::span<const uint8_t> signature);

// Strict base64 (with padding); none for anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace kvx
