/*
 * Collects the local machine's identity from the platform layer: IPv4 addresses with their MACs
 * and subnet masks, the domain controller name, the host name, and the join name and status.
 * InitializeLocalMachineDetails drives the other functions in order and stores each result in the
 * gv_ settings, freeing the previous value through replace_text. Each getter hands back malloc'd
 * text that the caller owns. A failure to get addresses or the logon server is only logged. A
 * failure in the computer name or namespace returns kErrorInvalidData and leaves the later
 * settings untouched.
 */
#include "qvagent/agent/machine_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "qvagent/agent/agent_settings.h"
#include "platform/adapters.h"
#include "platform/win32_error.h"
#include "zorrel/runtime/log.h"

namespace {

// Size of each address list buffer, and the bound of its appends: a list
// holds at most kListBound - 1 characters.
constexpr std::size_t kListBytes = 131068;
// Appends stop at 32766 characters even though each buffer has room for more.
constexpr std::size_t kListBound = 32767;
// The host name buffer is zero-filled, so text shorter than 64 bytes stays terminated.
constexpr std::size_t kHostNameBytes = 64;
// Length of a formatted 6-byte MAC address ("00:11:22:33:44:55").
constexpr std::size_t kMacAddressLength = 17;

// Appends what fits of `piece` to a list of at most kListBound - 1 characters.
void append_bounded(char *list, const char *piece) {
  const std::size_t length = std::strlen(list);
  if (length + 1 >= kListBound) return;
  const std::size_t count = std::min(std::strlen(piece), kListBound - 1 - length);
  std::memcpy(list + length, piece, count);
  list[length + count] = '\0';
}

// Lower-case hexadecimal byte pairs joined by ':'.
std::string format_hardware_address(const std::vector<std::uint8_t> &address) {
  // An empty address gives an empty text; 6 bytes give 17 characters, the only length
  // GetMACandIPAddress accepts into the MAC list.
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i > 0) text.push_back(':');
    std::snprintf(pair, sizeof pair, "%02x", address[i]);
    text.append(pair);
  }
  return text;
}

// The text must be non-null; callers check for a null result, which means allocation failed.
char *copy_text(const char *text) {
  const std::size_t size = std::strlen(text) + 1;
  char *copy = static_cast<char *>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// Frees the old value before storing the new one; passing null just clears the setting.
void replace_text(char **field, char *value) {
  std::free(*field);
  *field = value;
}

}  // namespace

extern "C" {

uint32_t GetMACandIPAddress(char **ipAddresses, char **macAddresses, char **subnetMasks) {
  char *ip_list = static_cast<char *>(std::calloc(1, kListBytes));
  char *mac_list = static_cast<char *>(std::calloc(1, kListBytes));
  char *mask_list = static_cast<char *>(std::calloc(1, kListBytes));
  // If any buffer cannot be allocated, all three are freed and the outputs are left as they were.
  if (ip_list == nullptr || mac_list == nullptr || mask_list == nullptr) {
    std::free(ip_list);
    std::free(mac_list);
    std::free(mask_list);
    LogError("GetMACandIPAddress : Memory allocation error\n");
    return plat::kErrorNotEnoughMemory;
  }
  *ipAddresses = ip_list;
  *macAddresses = mac_list;
  *subnetMasks = mask_list;

  try {
    std::vector<plat::Adapter> adapters;
    const std::uint32_t code = plat::list_adapters(&adapters);
    if (code == plat::kErrorNotEnoughMemory) {
      LogError("GetMACandIPAddress : Memory allocation error\n");
      return code;
    }
    if (code != plat::kErrorSuccess) {
      LogError("GetMACandIPAddress : GetAdaptersInfo sizing failed with error %d\n",
               static_cast<int>(code));
      return code;
    }
    for (const plat::Adapter &adapter : adapters) {
      const std::string mac = format_hardware_address(adapter.hardware_address);
      // Numbers the addresses within each adapter from 1; it is used only in the printed and
      // logged table.
      int context = 0;
      for (const plat::Ipv4Address &entry : adapter.addresses) {
        ++context;
        const int index = static_cast<int>(adapter.index);
        std::printf("%-10.d%-10.d%-20.20s%s\n", index, context, entry.address.c_str(),
                    entry.mask.c_str());
        LogInfo("ipAddress :%-10.d%-10.d%-20.20s%s\n", index, context, entry.address.c_str(),
                entry.mask.c_str());
        // An unassigned address is left out of all three lists.
        if (entry.address == "0.0.0.0") continue;
        if (std::strlen(ip_list) > 2) append_bounded(ip_list, ",");
        append_bounded(ip_list, entry.address.c_str());
        // The adapter's MAC is added once for each address it carries, so the lists stay parallel;
        // an adapter whose hardware address is not 6 bytes adds addresses and masks but no MAC.
        if (mac.size() == kMacAddressLength) {
          if (std::strlen(mac_list) >= 2) append_bounded(mac_list, ",");
          append_bounded(mac_list, mac.c_str());
        }
        if (std::strlen(mask_list) > 2) append_bounded(mask_list, ",");
        append_bounded(mask_list, entry.mask.c_str());
      }
    }
  } catch (const std::bad_alloc &) {
    LogError("GetMACandIPAddress : Memory allocation error\n");
    return plat::kErrorNotEnoughMemory;
  }
  std::fflush(stdout);
  // With no MAC at all, the list holds "--" instead of being empty.
  if (mac_list[0] == '\0') std::strcpy(mac_list, "--");

  LogDebug("GetMACandIPAddress : Local Machine MAC ADDRESS : %s \n", mac_list);
  LogDebug("GetMACandIPAddress : Local Machine IP ADDRESS  : %s \n", ip_list);
  LogDebug("GetMACandIPAddress : Local Machine Subnet Mask : %s \n", mask_list);
  return plat::kErrorSuccess;
}

uint32_t GetComputerLogonServer(char **logonServer) {
  try {
    plat::DomainController controller;
    const std::uint32_t code = plat::find_domain_controller(&controller);
    if (code != plat::kErrorSuccess) {
      LogError("GetComputerLogonServer: Error while fetching DC name! %d \n", static_cast<int>(code));
      return code;
    }
    LogDebug("GetComputerLogonServer : DomainControllerName :%s \n", controller.controller_name.c_str());
    LogDebug("DomainControllerAddress :%s\n", controller.controller_address.c_str());
    LogDebug("DomainName :%s\n", controller.domain_name.c_str());
    LogDebug("DnsForestName :%s\n", controller.forest_name.c_str());
    LogDebug("DcSiteName :%s\n", controller.dc_site_name.c_str());
    LogDebug("ClientSiteName :%s\n", controller.client_site_name.c_str());
    // The name comes as two backslashes and the name.
    const std::string &name = controller.controller_name;
    // Example: "\\DC01" becomes "DC01"; std::min keeps a name shorter than two characters from
    // being read past its end.
    char *copy = copy_text(name.c_str() + std::min<std::size_t>(2, name.size()));
    // On any failure *logonServer is left as it was.
    if (copy == nullptr) return plat::kErrorNotEnoughMemory;
    *logonServer = copy;
    return plat::kErrorSuccess;
  } catch (const std::bad_alloc &) {
    return plat::kErrorNotEnoughMemory;
  }
}

ZStatus GetLocalComputerName(char **computerName) {
  char buffer[kHostNameBytes] = {};
  const std::uint32_t code = plat::host_name(buffer, sizeof buffer);
  if (code != plat::kErrorSuccess) {
    LogError("GetLocalComputerName: Error while getting computername! %d \n", static_cast<int>(code));
    return FALSE;
  }
  LogDebug("GetLocalComputerName: Computer Name: %s \n", buffer);
  char *copy = copy_text(buffer);
  if (copy == nullptr) return FALSE;
  *computerName = copy;
  return TRUE;
}

// On failure neither output is changed; on success the name is stored before the join status is
// read.
ZStatus GetComputerNameSpace(char **nameSpace, int32_t *domainJoined) {
  try {
    plat::JoinInformation join;
    const std::uint32_t code = plat::join_information(&join);
    if (code != plat::kErrorSuccess) {
      LogError("GetComputerNameSpace : Failed to retrive the namespace -> %d \n", static_cast<int>(code));
      return FALSE;
    }
    char *name = copy_text(join.name.c_str());
    if (name == nullptr) return FALSE;
    *nameSpace = name;
    switch (join.status) {
      case plat::kJoinStatusUnknown:
        LogInfo("GetComputerNameSpace : The status is unknown. \n");
        *domainJoined = 0;
        break;
      case plat::kJoinUnjoined:
        LogInfo("GetComputerNameSpace :The computer is not joined. \n");
        *domainJoined = 0;
        break;
      case plat::kJoinWorkgroup:
        LogInfo("GetComputerNameSpace :The computer is joined to a workgroup. \n");
        *domainJoined = 0;
        break;
      // Only domain membership gives 1; every other status, known or not, gives 0.
      case plat::kJoinDomain:
        LogInfo("GetComputerNameSpace :The computer is joined to a domain. \n");
        *domainJoined = 1;
        break;
      default:
        LogInfo("GetComputerNameSpace : The status is not determined .\n");
        *domainJoined = 0;
        break;
    }
    return TRUE;
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
}

uint32_t InitializeLocalMachineDetails(void) {
  // The three lists are freed and nulled first; if GetMACandIPAddress fails to allocate, they stay
  // null.
  replace_text(&gv_ipAddresses, nullptr);
  replace_text(&gv_macAddresses, nullptr);
  replace_text(&gv_subnetMasks, nullptr);
  if (GetMACandIPAddress(&gv_ipAddresses, &gv_macAddresses, &gv_subnetMasks) != 0) {
    LogError("InitializeLocalMachineDetails : Error while fetching Local machine IP and MAC Addresses! \n");
  }

  char *logon_server = nullptr;
  if (GetComputerLogonServer(&logon_server) != 0) {
    LogError("InitializeLocalMachineDetails : Error while fetching computer domain controller ! \n");
  }
  // Replaced even when the lookup failed, which clears any earlier logon server.
  replace_text(&gv_logonServer, logon_server);

  char *computer_name = nullptr;
  if (GetLocalComputerName(&computer_name) != TRUE) {
    LogError("InitializeLocalMachineDetails : Error occured while retrieving the local computer name !!! \n");
    // Returning here leaves the computer name, namespace and join flag holding their earlier
    // values.
    return plat::kErrorInvalidData;
  }
  replace_text(&gv_computerName, computer_name);

  char *name_space = nullptr;
  // gv_domainJoined is passed directly, so a successful call updates it in place.
  if (GetComputerNameSpace(&name_space, &gv_domainJoined) != TRUE) {
    LogError("InitializeLocalMachineDetails : Error occured while retrieving the name space !!! \n");
    return plat::kErrorInvalidData;
  }
  static constexpr const char *kSpaces = " \t\r\n\v\f";
  // Trims the same whitespace set that isspace uses in the C locale; example: "  WORKGROUP\r\n"
  // becomes "WORKGROUP".
  const char *start = name_space + std::strspn(name_space, kSpaces);
  std::size_t length = std::strlen(start);
  while (length > 0 && std::strchr(kSpaces, start[length - 1]) != nullptr) --length;
  char *trimmed = static_cast<char *>(std::malloc(length + 1));
  // If the trimmed copy cannot be allocated, the earlier gv_clientNamespace is kept.
  if (trimmed == nullptr) {
    std::free(name_space);
    LogError("InitializeLocalMachineDetails : Error occured while retrieving the name space !!! \n");
    return plat::kErrorInvalidData;
  }
  std::memcpy(trimmed, start, length);
  trimmed[length] = '\0';
  std::free(name_space);
  replace_text(&gv_clientNamespace, trimmed);
  return plat::kErrorSuccess;
}

}  // extern "C"
