// The agent's key container: an RSA signature key pair and an exchange key
// pair kept by the system. On Windows the default key container of the
// CryptoAPI provider "Microsoft Base Cryptographic Provider v1.0"
// (PROV_RSA_FULL); on POSIX a folder holding the pairs as PEM files, made with
// OpenSSL: $QV_KEY_CONTAINER_DIR, else /var/lib/quorvane/keys.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// The provider's "no such key" code.
constexpr std::uint32_t kNoKey = 0x8009000Du;
// The provider's "key set does not exist" code.
constexpr std::uint32_t kBadKeyset = 0x80090016u;

enum class KeyPair { kSignature, kExchange };

// An open key container; closed when it goes.
class KeyContainer {
 public:
  KeyContainer() = default;
  ~KeyContainer() { close(); }
  KeyContainer(const KeyContainer &) = delete;
  KeyContainer &operator=(const KeyContainer &) = delete;

  // Opens the container (0), or kBadKeyset when it does not exist. With
  // `create`, makes it when missing (on POSIX a folder of mode 0700, parents
  // included); 0 or the failure's code.
  std::uint32_t open(bool create);

  // 0 when the pair is in the container and usable, kNoKey when absent, else
  // the failure's code.
  std::uint32_t get_key_pair(KeyPair pair);

  // Generates the pair (RSA; the provider's default size on Windows, 2048
  // bits on POSIX) and keeps it in the container, readable by the owner only.
  std::uint32_t generate_key_pair(KeyPair pair);

  bool is_open() const;
  void close();

 private:
#ifdef _WIN32
  std::uintptr_t provider_ = 0;  // HCRYPTPROV; 0 when closed
#else
  std::string folder_;  // empty when closed
#endif
};

}  // namespace plat
