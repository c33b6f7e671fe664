/*
 * Keeps the key container in the CryptoAPI provider: open acquires the calling user's default
 * container, and the two key methods ask the provider for the signature or exchange pair through
 * the held context, which close releases.
 */
#include <windows.h>
#include <wincrypt.h>

#include "platform/key_container.h"
#include "platform/win32_error.h"

namespace plat {
namespace {

constexpr const char kProvider[] = "Microsoft Base Cryptographic Provider v1.0";

// Maps a pair to the provider's key spec used by both key methods.
DWORD key_spec(KeyPair pair) { return pair == KeyPair::kSignature ? AT_SIGNATURE : AT_KEYEXCHANGE; }

}  // namespace

std::uint32_t KeyContainer::open(bool create) {
  close();
  HCRYPTPROV provider = 0;
  // The default container (no name) of the calling user.
  if (!CryptAcquireContextA(&provider, nullptr, kProvider, PROV_RSA_FULL, create ? CRYPT_NEWKEYSET : 0)) {
    return GetLastError();
  }
  provider_ = provider;
  return kErrorSuccess;
}

std::uint32_t KeyContainer::get_key_pair(KeyPair pair) {
  if (provider_ == 0) return kErrorInvalidHandle;
  HCRYPTKEY key = 0;
  // The handle only proves the pair exists; it is destroyed at once, while the pair stays in the
  // container.
  if (!CryptGetUserKey(provider_, key_spec(pair), &key)) return GetLastError();
  CryptDestroyKey(key);
  return kErrorSuccess;
}

std::uint32_t KeyContainer::generate_key_pair(KeyPair pair) {
  if (provider_ == 0) return kErrorInvalidHandle;
  HCRYPTKEY key = 0;
  // Flags 0 leave the key size to the provider. Only the handle is destroyed; the generated pair
  // is kept in the container.
  if (!CryptGenKey(provider_, key_spec(pair), 0, &key)) return GetLastError();
  CryptDestroyKey(key);
  return kErrorSuccess;
}

bool KeyContainer::is_open() const { return provider_ != 0; }

void KeyContainer::close() {
  // Releasing the context does not delete the container or its keys.
  if (provider_ != 0) CryptReleaseContext(provider_, 0);
  provider_ = 0;
}

}  // namespace plat
