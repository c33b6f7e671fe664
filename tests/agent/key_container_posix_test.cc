// The key containers of the POSIX stand-in: PEM files in a folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "qvagent/agent/agent_settings.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CryptographicClientTest, MakesMissingKeyPairsOnce) {
  qvtest::TempDir folder;
  const std::string container = folder / "nested/keys";
  setenv("QV_KEY_CONTAINER_DIR", container.c_str(), 1);
  EXPECT_EQ(CheckCryptographicClient(), TRUE);
  const std::string signature = qvtest::read_file(container + "/signature.pem");
  EXPECT_NE(signature.find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(CheckCryptographicClient(), TRUE);  // kept, not made again
  EXPECT_EQ(qvtest::read_file(container + "/signature.pem"), signature);
  qvtest::write_file(container + "/exchange.pem", "garbage");
  EXPECT_EQ(CheckCryptographicClient(), FALSE);  // an unreadable pair is not replaced
  unsetenv("QV_KEY_CONTAINER_DIR");
}

}  // namespace
