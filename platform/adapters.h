// The machine's identity as the operating system knows it: network adapters
// with their IPv4 addresses, the host name, the domain or workgroup the
// computer is joined to, and the domain controller lookup. Tests substitute
// a machine of their own with set_machine_for_testing().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct Ipv4Address {
  std::string address;  // dotted form, e.g. "192.168.10.4"
  std::string mask;     // dotted form, e.g. "255.255.255.0"
};

struct Adapter {
  std::string name;                            // interface name, e.g. "eth0"
  std::uint32_t index = 0;                     // interface index
  std::vector<Ipv4Address> addresses;          // in the order the system lists them
  std::vector<std::uint8_t> hardware_address;  // any length; empty when there is none
};

// Join states of the computer.
enum JoinStatus : std::uint32_t {
  kJoinStatusUnknown = 0,
  kJoinUnjoined = 1,
  kJoinWorkgroup = 2,
  kJoinDomain = 3,
};

struct JoinInformation {
  std::string name;  // the domain's or workgroup's name (UTF-8)
  std::uint32_t status = kJoinStatusUnknown;
};

struct DomainController {
  std::string controller_name;     // "\\name"
  std::string controller_address;  // "\\address"
  std::string domain_name;
  std::string forest_name;
  std::string dc_site_name;
  std::string client_site_name;
};

// The machine the functions below describe when a test sets one.
struct MachineForTesting {
  std::vector<Adapter> adapters;
  std::uint32_t adapters_error = 0;          // non-zero: list_adapters fails with it
  std::string host_name;
  std::uint32_t host_name_error = 0;         // non-zero: host_name fails with it
  JoinInformation join;
  std::uint32_t join_error = 0;              // non-zero: join_information fails with it
  DomainController domain_controller;
  std::uint32_t domain_controller_error = 1355;  // 0: the lookup finds domain_controller
};

// Replaces the machine (null restores the real one). The pointee must stay
// valid until it is replaced. For tests.
void set_machine_for_testing(const MachineForTesting *machine);

// The network adapters with their IPv4 addresses and masks and their
// hardware addresses, loopback excluded. On Windows as GetAdaptersInfo lists
// them (an adapter without an address shows "0.0.0.0"); on POSIX those with
// at least one IPv4 address, in interface-index order. A test's machine comes
// in interface-index order. 0 or the Win32 code of the failure.
std::uint32_t list_adapters(std::vector<Adapter> *adapters);

// Copies the host name as the socket layer reports it into buffer (size
// bytes, terminated). 0, or the Win32 or Winsock code of the failure (also
// when the name does not fit).
std::uint32_t host_name(char *buffer, std::size_t size);

// The join state (NetGetJoinInformation). On POSIX a computer outside any
// domain, joined to the workgroup named by $QV_WORKGROUP, else "WORKGROUP".
// 0 or the failure's code.
std::uint32_t join_information(JoinInformation *join);

// Finds a domain controller of the computer's domain, its flat name asked
// for (DsGetDcNameA). On POSIX no directory service is reachable: the lookup
// fails with 1355 (no such domain) unless a test supplies a controller.
std::uint32_t find_domain_controller(DomainController *controller);

// The four above as the system answers them, whatever machine a test has set.
std::uint32_t system_list_adapters(std::vector<Adapter> *adapters);
std::uint32_t system_host_name(char *buffer, std::size_t size);
std::uint32_t system_join_information(JoinInformation *join);
std::uint32_t system_find_domain_controller(DomainController *controller);

}  // namespace plat
