// The kernel, error texts, code pages, machine identity and key container
// on Windows.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "qvagent/agent/agent_settings.h"
#include "platform/adapters.h"
#include "platform/code_page.h"
#include "platform/kernel.h"
#include "platform/key_container.h"
#include "platform/win32_error.h"

namespace {

// Wine answers some questions with texts of its own.
bool under_wine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool is_dotted_quad(const std::string &text) {
  unsigned parts[4];
  char rest = 0;
  return std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &rest) == 4 &&
         parts[0] < 256 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256;
}

TEST(Win32KernelTest, ClockAndThreadIdAreTheSystems) {
  SYSTEMTIME before{};
  GetLocalTime(&before);
  const plat::LocalTime now = plat::local_time_now();
  EXPECT_EQ(now.year, before.wYear);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
  EXPECT_EQ(plat::current_thread_id(), static_cast<int>(GetCurrentThreadId()));
  int other = 0;
  std::thread([&] { other = plat::current_thread_id(); }).join();
  EXPECT_NE(other, plat::current_thread_id());

  // Measured with the performance counter: GetTickCount64 moves in steps.
  const auto start = std::chrono::steady_clock::now();
  plat::sleep_milliseconds(50);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
}

// Each case is a folder text and whether is_root_folder must accept it. Drive letters with or
// without a separator, a bare separator and share prefixes up to the share name count as roots. A
// further component, a doubled separator inside the share, a non-letter drive, a relative name or
// an empty text do not.
TEST(Win32KernelTest, RootFoldersAreDrivesAndShares) {
  struct Case {
    const char *folder;
    bool root;
  };
  const Case cases[] = {
      {"C:", true},
      {"C:\\", true},
      {"d:/", true},
      {"\\", true},
      {"/", true},
      {"\\\\server\\share", true},
      {"\\\\server\\share\\", true},
      {"\\\\server", true},  // the parts of a share's name cannot be made either
      {"\\\\server\\", true},
      {"\\\\", true},
      {"\\\\server\\share\\dir", false},
      {"\\\\server\\\\share", false},
      {"C:\\temp\\", false},
      {"ab\\", false},
      {"ab", false},
      {"", false},
      {"1:\\", false},
  };
  // Streaming c.folder names the failing case in the test output.
  for (const Case &c : cases) EXPECT_EQ(plat::is_root_folder(c.folder), c.root) << c.folder;
}

// Each known code must give a text that is non-null, longer than 3 characters and free of CR and
// LF. System message texts end with a line break, so system_message must remove it.
TEST(Win32ErrorTest, SystemTextsAreOneLineAndUnknownCodesHaveNone) {
  struct Case {
    std::uint32_t code;
    const char *windows_text;  // Wine words its own texts
  };
  const Case cases[] = {
      {0, "The operation completed successfully."},
      {2, "The system cannot find the file specified."},
      {5, "Access is denied."},
      {87, "The parameter is incorrect."},
      {258, "The wait operation timed out."},
  };
  // Computed once: the check looks up ntdll exports, and the answer cannot change during the run.
  const bool wine = under_wine();
  for (const Case &c : cases) {
    const char *text = plat::system_message(c.code);
    // Wine has no text for some codes (258): the callers' own texts apply.
    if (wine && text == nullptr && c.code > 87) continue;
    ASSERT_NE(text, nullptr) << c.code;
    EXPECT_GT(std::strlen(text), 3u) << c.code;
    EXPECT_EQ(std::strpbrk(text, "\r\n"), nullptr) << c.code << ": " << text;
    // A second request must return the very same pointer, so a text already handed out is kept and
    // not rebuilt per call.
    EXPECT_EQ(plat::system_message(c.code), text) << "the same text stays valid";
    if (!wine) {
      // Exact wording is compared only on Windows; under Wine just the shape checks above apply.
      EXPECT_STREQ(text, c.windows_text);
    }
  }
  // The last error is set to 1234 before looking up a code with no text. It must still read 1234
  // afterwards, so a caller can fetch a text and then report the original error.
  SetLastError(1234);
  EXPECT_EQ(plat::system_message(0x2A5F0001u), nullptr);
  EXPECT_EQ(plat::last_error(), 1234u) << "asking for a text keeps the last error";

  // set_last_error writes through to the thread's Win32 last-error value that GetLastError reads.
  plat::set_last_error(5);
  EXPECT_EQ(GetLastError(), 5u);
}

// Printing only: a code with no text shows as "(none)" instead of passing a null pointer to
// printf.
TEST(Win32ErrorTest, PrintTheTextsSeen) {
  // Not a check: shows in the test's output what this system says.
  for (std::uint32_t code : {0u, 2u, 5u, 258u, 0x2A5F0001u}) {
    const char *text = plat::system_message(code);
    std::printf("  %u: %s\n", code, text != nullptr ? text : "(none)");
  }
}

// Empty input converts to empty output with status 0 in both directions.
TEST(Win32CodePageTest, SystemCodePageRoundTrip) {
  std::u16string wide;
  std::string narrow;
  EXPECT_EQ(plat::system_to_utf16("", &wide), 0u);
  EXPECT_TRUE(wide.empty());
  EXPECT_EQ(plat::utf16_to_system(u"", &narrow), 0u);
  EXPECT_TRUE(narrow.empty());

  // Plain ASCII, backslash included, passes through unchanged.
  ASSERT_EQ(plat::system_to_utf16("Reader 11\\AcroRead.msi", &wide), 0u);
  EXPECT_EQ(wide, u"Reader 11\\AcroRead.msi");

  // Every character the code page has comes back as it went.
  const std::u16string accented = u"caf\u00e9 \u00fcber";
  ASSERT_EQ(plat::utf16_to_system(accented, &narrow), 0u);
  BOOL lost = FALSE;
  // Probes the active code page. lost becomes TRUE if any accented character needed the default
  // character. For CP_UTF8 the API rejects a non-null used-default pointer, so null is passed, and
  // lost stays FALSE because UTF-8 holds every character.
  WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t *>(accented.c_str()), -1, nullptr, 0, nullptr,
                      GetACP() == CP_UTF8 ? nullptr : &lost);
  // The round trip is checked only when the code page holds all the characters; otherwise the text
  // cannot come back equal.
  if (!lost) {
    ASSERT_EQ(plat::system_to_utf16(narrow, &wide), 0u);
    EXPECT_EQ(wide, accented) << "code page " << GetACP();
  }
  // On code page 1252 the bytes are known: e-acute is 0xE9 and u-umlaut 0xFC. The literal is split
  // after "\xfc" so the following b is not read as another hex digit.
  if (GetACP() == 1252) {
    EXPECT_EQ(narrow, "caf\xe9 \xfc" "ber");
    ASSERT_EQ(plat::utf16_to_system(u"\u4e2d", &narrow), 0u);
    EXPECT_EQ(narrow, "?") << "a character the code page lacks becomes its default";
  }
  std::printf("  system code page: %u\n", GetACP());
}

TEST(Win32MachineTest, HostNameAdaptersAndJoinStateAreSane) {
  char name[64] = {};
  // A 64-byte buffer fits the host name. A 2-byte buffer must give a nonzero status instead of a
  // truncated name.
  ASSERT_EQ(plat::host_name(name, sizeof name), 0u);
  EXPECT_GT(std::strlen(name), 0u);
  char tiny[2] = {};
  EXPECT_NE(plat::host_name(tiny, sizeof tiny), 0u) << "a name that does not fit is refused";

  std::vector<plat::Adapter> adapters;
  // Every adapter needs a name and a hardware address of at most 8 bytes. Every IPv4 address and
  // mask must be four decimal parts below 256.
  ASSERT_EQ(plat::list_adapters(&adapters), 0u);
  for (const plat::Adapter &adapter : adapters) {
    EXPECT_FALSE(adapter.name.empty());
    EXPECT_LE(adapter.hardware_address.size(), 8u);
    for (const plat::Ipv4Address &address : adapter.addresses) {
      EXPECT_TRUE(is_dotted_quad(address.address)) << address.address;
      EXPECT_TRUE(is_dotted_quad(address.mask)) << address.mask;
    }
    std::printf("  adapter %u %s: %zu address(es), %zu-byte hardware address\n", adapter.index,
                adapter.name.c_str(), adapter.addresses.size(), adapter.hardware_address.size());
  }

  plat::JoinInformation join;
  ASSERT_EQ(plat::join_information(&join), 0u);
  // The join status may not exceed kJoinDomain, the highest value this check accepts.
  EXPECT_LE(join.status, static_cast<std::uint32_t>(plat::kJoinDomain));
  std::printf("  joined to \"%s\" (status %u)\n", join.name.c_str(), join.status);

  plat::DomainController controller;
  // A machine outside a domain finds no controller, so failure is printed, not failed. On success,
  // rfind at position 0 is a prefix test for the leading two backslashes.
  const std::uint32_t found = plat::find_domain_controller(&controller);
  if (found == 0) {
    EXPECT_EQ(controller.controller_name.rfind("\\\\", 0), 0u) << controller.controller_name;
  } else {
    std::printf("  no domain controller: %u\n", found);
  }
}

TEST(Win32MachineTest, TestMachineReplacesTheSystems) {
  // Once installed, the test machine answers host name, adapter and join queries in place of the
  // system.
  plat::MachineForTesting machine;
  machine.host_name = "imaged-pc";
  // Each adapter is given by its name, index, IPv4 address and mask pairs, and hardware bytes.
  // "first" has the lower index, 3, and comes back at the front, although it is listed second.
  machine.adapters = {{"second", 7, {{"10.0.0.2", "255.0.0.0"}}, {}},
                      {"first", 3, {{"192.168.1.5", "255.255.255.0"}}, {1, 2, 3, 4, 5, 6}}};
  machine.join = {"LAB", plat::kJoinDomain};
  plat::set_machine_for_testing(&machine);
  char name[64] = {};
  EXPECT_EQ(plat::host_name(name, sizeof name), 0u);
  EXPECT_STREQ(name, "imaged-pc");
  std::vector<plat::Adapter> adapters;
  EXPECT_EQ(plat::list_adapters(&adapters), 0u);
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].name, "first");
  plat::JoinInformation join;
  EXPECT_EQ(plat::join_information(&join), 0u);
  EXPECT_EQ(join.name, "LAB");
  plat::DomainController controller;
  // With a test machine installed, no controller is found, even though the join names the domain
  // LAB.
  EXPECT_EQ(plat::find_domain_controller(&controller), plat::kErrorNoSuchDomain);
  // Reset to the real system so that later tests query the machine itself.
  plat::set_machine_for_testing(nullptr);
}

// Removes the user's default container of the provider, so that the test
// starts without one.
void delete_default_container() {
  // CRYPT_DELETEKEYSET with no container name deletes the current user's default container. The
  // result is ignored because there may be none to delete.
  HCRYPTPROV provider = 0;
  CryptAcquireContextA(&provider, nullptr, "Microsoft Base Cryptographic Provider v1.0", PROV_RSA_FULL,
                       CRYPT_DELETEKEYSET);
}

TEST(Win32KeyContainerTest, CreatedOnceThenReopenedWithItsKeys) {
  delete_default_container();
  {
    plat::KeyContainer container;
    // With no container, opening without creation fails with kBadKeyset and leaves the object
    // closed.
    EXPECT_EQ(container.open(false), plat::kBadKeyset);
    EXPECT_FALSE(container.is_open());
    // open(true) creates the container. A new container holds neither key pair.
    ASSERT_EQ(container.open(true), 0u);
    EXPECT_EQ(container.get_key_pair(plat::KeyPair::kSignature), plat::kNoKey);
    EXPECT_EQ(container.get_key_pair(plat::KeyPair::kExchange), plat::kNoKey);
    // Generating the signature pair adds only that one; the exchange pair is still absent
    // afterwards.
    EXPECT_EQ(container.generate_key_pair(plat::KeyPair::kSignature), 0u);
    EXPECT_EQ(container.get_key_pair(plat::KeyPair::kSignature), 0u);
    EXPECT_EQ(container.get_key_pair(plat::KeyPair::kExchange), plat::kNoKey);
  }
  {
    // A fresh object in a new scope must find the container and signature pair made by the first
    // object.
    plat::KeyContainer container;
    ASSERT_EQ(container.open(false), 0u) << "the container made above is there";
    EXPECT_EQ(container.get_key_pair(plat::KeyPair::kSignature), 0u);
    // open(true) on an existing container fails with a nonzero status.
    EXPECT_NE(container.open(true), 0u) << "a second creation is refused";
  }
  // The agent's check makes the missing exchange pair and keeps both.
  EXPECT_EQ(CheckCryptographicClient(), TRUE);
  plat::KeyContainer container;
  ASSERT_EQ(container.open(false), 0u);
  EXPECT_EQ(container.get_key_pair(plat::KeyPair::kExchange), 0u);
  // A second check, with both pairs already present, must also succeed.
  EXPECT_EQ(CheckCryptographicClient(), TRUE);
  // Closed before deletion, so the test leaves no default container behind.
  container.close();
  delete_default_container();
}

}  // namespace
