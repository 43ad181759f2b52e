#pragma once
// The check that a download comes from the program's publisher: a detached
// Ed25519 signature over the downloaded bytes, made with the publisher's
// private key and checked against its public key.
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

// Succeeds when `signature` is the key's signature of `data`; otherwise fails
// with the reason ("the update public key is not valid", "the signature does
// not match the download").
Status verify_signature(std::string_view public_key_base64, std::span<const uint8_t> data,
                        std::span<const uint8_t> signature);

// Strict base64 (with padding); none for anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace kvx
