// winsock2.h must come before windows.h, which would bring the old winsock.h.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <dsgetdc.h>
#include <lm.h>

#include <algorithm>
#include <new>
#include <string>

#include "platform/adapters.h"
#include "platform/code_page.h"
#include "platform/win32_error.h"

namespace plat {
namespace {

// Frees a buffer the network API allocated when the holder goes.
struct NetBuffer {
  void *buffer = nullptr;
  ~NetBuffer() {
    // Frees on every path out, including early returns and bad_alloc.
    if (buffer != nullptr) NetApiBufferFree(buffer);
  }
};

// Stops the socket layer when the holder goes, if it was started.
struct SocketLayer {
  bool started = false;
  ~SocketLayer() {
    // WSACleanup only pairs a WSAStartup that succeeded.
    if (started) WSACleanup();
  }
};

std::string text_or_empty(const char *text) { return text != nullptr ? text : ""; }

}  // namespace

std::uint32_t system_list_adapters(std::vector<Adapter> *adapters) {
  adapters->clear();
  ULONG size = 0;
  // The first call only sizes the list. ERROR_SUCCESS with no buffer means there is nothing to
  // list, and any code other than ERROR_BUFFER_OVERFLOW is returned.
  DWORD code = GetAdaptersInfo(nullptr, &size);
  if (code != ERROR_SUCCESS && code != ERROR_BUFFER_OVERFLOW) return code;
  if (code == ERROR_SUCCESS || size == 0) return kErrorSuccess;
  try {
    // The list is a chain of records inside one block: IP_ADAPTER_INFO's
    // alignment, so allocated as an array of them.
    std::vector<IP_ADAPTER_INFO> block(size / sizeof(IP_ADAPTER_INFO) + 1);
    size = static_cast<ULONG>(block.size() * sizeof(IP_ADAPTER_INFO));
    // The list may change between the two calls; a second failure, such as a list grown past the
    // block, is returned as is.
    code = GetAdaptersInfo(block.data(), &size);
    if (code != ERROR_SUCCESS) return code;
    std::vector<Adapter> found;
    for (const IP_ADAPTER_INFO *entry = block.data(); entry != nullptr; entry = entry->Next) {
      // Adapters keep the system's order; only loopback ones are dropped.
      if (entry->Type == MIB_IF_TYPE_LOOPBACK) continue;
      Adapter adapter;
      adapter.name = text_or_empty(entry->AdapterName);
      adapter.index = entry->Index;
      // AddressLength is clamped to the size of the Address array, so the copy stays inside it.
      const std::size_t length = std::min<std::size_t>(entry->AddressLength, sizeof entry->Address);
      adapter.hardware_address.assign(entry->Address, entry->Address + length);
      // IpAddressList is embedded in the record, so the walk starts at its address and every
      // adapter gets at least one address pair.
      for (const IP_ADDR_STRING *address = &entry->IpAddressList; address != nullptr; address = address->Next) {
        adapter.addresses.push_back({text_or_empty(address->IpAddress.String), text_or_empty(address->IpMask.String)});
      }
      found.push_back(std::move(adapter));
    }
    *adapters = std::move(found);
    return kErrorSuccess;
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
}

std::uint32_t system_host_name(char *buffer, std::size_t size) {
  SocketLayer sockets;
  WSADATA data{};
  const int started = WSAStartup(MAKEWORD(2, 2), &data);
  if (started != 0) return static_cast<std::uint32_t>(started);
  sockets.started = true;
  // gethostname takes an int length, so sizes past INT_MAX are clamped.
  const int length = static_cast<int>(std::min<std::size_t>(size, 0x7fffffff));
  if (gethostname(buffer, length) != 0) return static_cast<std::uint32_t>(WSAGetLastError());
  return kErrorSuccess;
}

std::uint32_t system_join_information(JoinInformation *join) {
  NetBuffer name;
  NETSETUP_JOIN_STATUS status = NetSetupUnknownStatus;
  // The network API allocates the name buffer, and the holder frees it on every return.
  const NET_API_STATUS code = NetGetJoinInformation(nullptr, reinterpret_cast<LPWSTR *>(&name.buffer), &status);
  if (code != NERR_Success) return code;
  try {
    const auto *wide = static_cast<const char16_t *>(name.buffer);
    join->name = wide != nullptr ? utf16_to_utf8(wide) : std::string();
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
  // JoinStatus follows the numbering of NETSETUP_JOIN_STATUS, so the value is stored as is.
  join->status = static_cast<std::uint32_t>(status);
  return kErrorSuccess;
}

std::uint32_t system_find_domain_controller(DomainController *controller) {
  PDOMAIN_CONTROLLER_INFOA info = nullptr;
  // No computer or domain is named, so the lookup uses the computer's own domain, asked for by its
  // flat name.
  const DWORD code = DsGetDcNameA(nullptr, nullptr, nullptr, nullptr, DS_RETURN_FLAT_NAME, &info);
  if (code != ERROR_SUCCESS) return code;
  // info is set only on success, so the holder takes it after the check. Null fields become empty
  // strings.
  NetBuffer answer{info};
  try {
    controller->controller_name = text_or_empty(info->DomainControllerName);
    controller->controller_address = text_or_empty(info->DomainControllerAddress);
    controller->domain_name = text_or_empty(info->DomainName);
    controller->forest_name = text_or_empty(info->DnsForestName);
    controller->dc_site_name = text_or_empty(info->DcSiteName);
    controller->client_site_name = text_or_empty(info->ClientSiteName);
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
  return kErrorSuccess;
}

}  // namespace plat
