/*
 * Answers the machine's identity on POSIX. The adapter list comes from getifaddrs: IPv4 entries
 * are grouped under their interface name with labels stripped, hardware addresses from the packet
 * entries are matched to those interfaces afterwards, and the list is sorted by interface index.
 * The host name comes from gethostname with truncation reported, the join state comes from the
 * environment, and the domain controller lookup always fails.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/adapters.h"
#include "platform/win32_error.h"

namespace plat {
namespace {

std::string dotted(const struct sockaddr *address) {
  if (address == nullptr || address->sa_family != AF_INET) return "0.0.0.0";
  char text[INET_ADDRSTRLEN] = {};
  const auto *ipv4 = reinterpret_cast<const struct sockaddr_in *>(address);
  if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) == nullptr) return "0.0.0.0";
  return text;
}

// The interface's own name: an address label such as "eth0:1" belongs to eth0.
std::string interface_of(const char *label) {
  const std::string name = label != nullptr ? label : "";
  return name.substr(0, name.find(':'));
}

// Searches by name in a linear pass. A new adapter takes its index from if_nametoindex, which
// gives 0 for an unknown name. The returned reference points into the vector, so it must be used
// before the next push_back.
Adapter &adapter_named(std::vector<Adapter> *adapters, const std::string &name) {
  for (Adapter &adapter : *adapters) {
    if (adapter.name == name) return adapter;
  }
  Adapter adapter;
  adapter.name = name;
  adapter.index = ::if_nametoindex(name.c_str());
  adapters->push_back(std::move(adapter));
  return adapters->back();
}

// Frees the interface list when the holder goes.
struct InterfaceList {
  struct ifaddrs *head = nullptr;
  ~InterfaceList() {
    if (head != nullptr) ::freeifaddrs(head);
  }
};

}  // namespace

std::uint32_t system_list_adapters(std::vector<Adapter> *adapters) {
  adapters->clear();
  const auto by_index = [](const Adapter &a, const Adapter &b) { return a.index < b.index; };
  InterfaceList list;
  if (::getifaddrs(&list.head) != 0) return win32_from_errno(errno);
  try {
    std::vector<Adapter> found;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> hardware;
    for (struct ifaddrs *entry = list.head; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
      const std::string name = interface_of(entry->ifa_name);
      if (entry->ifa_addr->sa_family == AF_INET) {
        adapter_named(&found, name).addresses.push_back(
            {dotted(entry->ifa_addr), dotted(entry->ifa_netmask)});
      } else if (entry->ifa_addr->sa_family == AF_PACKET) {
        // Packet entries are kept apart and matched after the loop, since they may come before the
        // interface's IPv4 entries. An interface with no IPv4 address is never listed, and the
        // length is clamped to the size of sll_addr.
        const auto *link = reinterpret_cast<const struct sockaddr_ll *>(entry->ifa_addr);
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        hardware.emplace_back(name, std::vector<std::uint8_t>(link->sll_addr, link->sll_addr + length));
      }
    }
    for (Adapter &adapter : found) {
      for (const auto &[name, address] : hardware) {
        // When an interface has several packet entries, the last one wins.
        if (name == adapter.name) adapter.hardware_address = address;
      }
    }
    std::stable_sort(found.begin(), found.end(), by_index);
    *adapters = std::move(found);
    return kErrorSuccess;
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
}

std::uint32_t system_host_name(char *buffer, std::size_t size) {
  if (::gethostname(buffer, size) != 0) return win32_from_errno(errno);
  // A truncated name may come back unterminated. The last byte is then forced to zero and the call
  // reports too long, so with size 4 a longer name ends as its first 3 characters.
  if (std::memchr(buffer, '\0', size) == nullptr) {
    buffer[size - 1] = '\0';
    return kErrorFilenameTooLong;
  }
  return kErrorSuccess;
}

std::uint32_t system_join_information(JoinInformation *join) {
  const char *workgroup = std::getenv("QV_WORKGROUP");
  try {
    // An empty $QV_WORKGROUP counts as unset.
    join->name = (workgroup != nullptr && workgroup[0] != '\0') ? workgroup : "WORKGROUP";
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
  join->status = kJoinWorkgroup;
  return kErrorSuccess;
}

std::uint32_t system_find_domain_controller(DomainController *) { return kErrorNoSuchDomain; }

}  // namespace plat
