// The key container on POSIX: a folder holding the agent's RSA signature and
// exchange key pairs as PEM files, made with OpenSSL when missing.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// The provider's "no such key" code.
constexpr std::uint32_t kNoKey = 0x8009000Du;
// The provider's "key set does not exist" code.
constexpr std::uint32_t kBadKeyset = 0x80090016u;

enum class KeyPair { kSignature, kExchange };

// The container folder: $QV_KEY_CONTAINER_DIR, else /var/lib/quorvane/keys.
std::string key_container_folder();

// Opens the container (0), or kBadKeyset when it does not exist. With
// `create`, makes it (mode 0700) when missing.
std::uint32_t open_key_container(const std::string &folder, bool create);

// 0 when the pair is in the container and readable, kNoKey when absent, else a Win32 code.
std::uint32_t get_key_pair(const std::string &folder, KeyPair pair);

// Generates the pair (RSA 2048) and stores it atomically, readable by the owner only.
std::uint32_t generate_key_pair(const std::string &folder, KeyPair pair);

}  // namespace plat
