// Request routing: management or distribution server, the edition's URL
// form, proxy choice and the fail-over through the route's addresses.

#include "qvagent/net/request_routing.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/text_conversions.h"
#include "qvagent/net/downloads.h"
#include "net/transfer_table.h"
#include "qvagent/net/uploads.h"
#include "zorrel/runtime/log.h"

namespace qv {
namespace {

// The real download and upload functions, in the slot order of TransferTable. set_transfers falls
// back to this table whenever it is given null.
constexpr TransferTable kRealTransfers = {
    InternetGetRequestEx,
    InternetGetRequestByBitrate,
    InternetSendRequestEx,
    InternetSendRequestByBitRate,
};

// Never null: set_transfers replaces null with the real table, so transfers() can always
// dereference it.
const TransferTable *g_transfers = &kRealTransfers;

}  // namespace

const TransferTable &transfers() { return *g_transfers; }

void set_transfers(const TransferTable *table) {
  g_transfers = table != nullptr ? table : &kRealTransfers;
}

// Example: toServer 0 with gv_dsEnabled "YES" selects the distribution server. With toServer 1, or
// a switch that is missing or says anything but "yes", the management server is chosen.
bool routes_to_management_server(unsigned char toServer) {
  // A settings load that stopped before the distribution-server switch was
  // read leaves it missing, which counts as not enabled.
  return toServer == 1 || gv_dsEnabled == nullptr || strcasecmp(gv_dsEnabled, "yes") != 0;
}

}  // namespace qv

namespace {

// Result when no transfer was made (the name did not resolve).
constexpr uint32_t kNothingTried = 12007;

// Each marker is matched anywhere in the path, ignoring case.
constexpr const char *kServletMarkers[] = {"/agentRequest?", "/agentSlot?", "/agenttrayicon?", "agentinfo?"};

struct FreeDeleter {
  void operator()(void *block) const { free(block); }
};
using WideText = std::unique_ptr<char16_t, FreeDeleter>;
using NarrowText = std::unique_ptr<char, FreeDeleter>;

bool equals_ignoring_case(const char *text, const char *expected) {
  return text != nullptr && strcasecmp(text, expected) == 0;
}

// Compares byte by byte after tolower. An empty `part` is found at the start and so counts as
// contained.
bool contains_ignoring_case(std::string_view text, std::string_view part) {
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

bool is_servlet_request(std::string_view path) {
  return std::any_of(std::begin(kServletMarkers), std::end(kServletMarkers),
                     [&](const char *marker) { return contains_ignoring_case(path, marker); });
}

// The fail-over set: results after which the next address is worth a try.
bool calls_for_next_address(uint32_t result) {
  return result == 12007 || result == 12029 || result == 12002 || result == 12005 || result == 400;
}

// QV_NOT_MODIFIED also counts as success, so the address that gave it is remembered like one that
// returned 0.
bool succeeded(uint32_t result) { return result == 0 || result == QV_NOT_MODIFIED; }

// A code-page text as UTF-16; a missing text stays missing. False only when
// the conversion could not allocate (it logs that itself).
bool to_wide(const char *text, WideText *wide) {
  // A null text leaves `wide` empty and is not an error. The converted block is owned by WideText
  // and released with free.
  if (text == nullptr) return true;
  char16_t *converted = nullptr;
  if (ChangeToWideStr(text, &converted) != TRUE) return false;
  wide->reset(converted);
  return true;
}

size_t wide_length(const char16_t *text) {
  return text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
}

// The URL for the product edition; logs the edition's line.
std::string url_for_edition(const std::string &path, bool to_management, uint32_t request_type) {
  // A settings load that stopped before the edition was read leaves it
  // missing: such an agent is treated as the stand-alone edition.
  const char *code = gv_qvProductCode != nullptr ? gv_qvProductCode : "QVSA";
  // Under QVHS only management-server GET_DATA or DOWNLOAD_FILE requests that are not servlet
  // requests are rewritten. Example: "files/a.zip" becomes
  // "clientdatarequest?fileName=files/a.zip".
  if (equals_ignoring_case(code, "QVHS")) {
    if (!to_management || (request_type != GET_DATA && request_type != DOWNLOAD_FILE)) {
      LogInfo("AgentSendRequest - gv_qvProductCode is [%s], toQVServer is set to [%d]. Request Type is NOT "
              "GET_DATA / DOWNLOAD_FILE and is [%d]\n",
              code, to_management ? 1 : 0, static_cast<int>(request_type));
      return path;
    }
    if (is_servlet_request(path)) {
      LogInfo("AgentSendRequest - gv_qvProductCode is [%s], requestType is GET_DATA / DOWNLOAD_FILE [%d] and "
              "is servlet request \n",
              code, static_cast<int>(request_type));
      return path;
    }
    return "clientdatarequest?fileName=" + path;
  }
  // Under QVMH every request is prefixed with "qv/", whatever its route or type. Every other
  // edition code leaves the path unchanged.
  if (equals_ignoring_case(code, "QVMH")) {
    LogInfo("AgentSendRequest - gv_qvProductCode is [%s], requestType is GET_DATA / DOWNLOAD_FILE [%d] \n", code,
            static_cast<int>(request_type));
    return "qv/" + path;
  }
  LogDebug("AgentSendRequest - Stand Alone / MSP build : gv_qvProductCode is [%s] \n", code);
  return path;
}

// Everything one attempt needs besides the address.
struct Request {
  const char *protocol;
  int32_t port;
  unsigned char proxy_flag;
  const char16_t *proxy_server;
  const char16_t *proxy_bypass;
  const char16_t *proxy_user;
  const char16_t *proxy_password;
  // The edition's URL, converted from the code page to UTF-8 and then to UTF-16.
  const char16_t *url;
  // Set only for GET_DATA and DOWNLOAD_FILE when the transfer mode is not 2; otherwise it is null.
  const char16_t *destination;
  // For the POST and upload types this narrow text is handed on as it is.
  const char *data;
  char **out_data;
  uint32_t request_type;
  unsigned char keep_alive;
  uint32_t size;
  // 0 selects the plain GET and 1 the throttled GET. POST and upload types ignore this value.
  int32_t transfer_mode;
};

// Runs the type's transfer against one address and updates *result with its
// outcome. Addresses of 2 characters or fewer, and GET types with a transfer
// mode other than 0 or 1, leave *result as it was.
void attempt(const Request &request, const char16_t *address, uint32_t *result) {
  // A null address has length 0, so a route address that is missing is skipped in the same way as
  // a short one.
  if (wide_length(address) <= 2) return;
  const qv::TransferTable &table = qv::transfers();
  // Body-carrying types return before the transfer mode is consulted.
  switch (request.request_type) {
    case SEND_DATA:
    case POST_DATA:
    case POST_MULTIPART_DATA:
      *result = table.post_body(request.proxy_flag, request.protocol, address, request.port, request.proxy_server,
                                request.proxy_bypass, request.proxy_user, request.proxy_password, request.url,
                                request.data, request.out_data, request.request_type, request.keep_alive,
                                request.size);
      return;
    case UPLOAD_FILE:
      *result = table.post_file(request.proxy_flag, request.protocol, address, request.port, request.proxy_server,
                                request.proxy_bypass, request.proxy_user, request.proxy_password, request.url,
                                request.data, request.out_data, request.request_type, request.keep_alive,
                                request.size);
      return;
    default:
      break;
  }
  if (request.transfer_mode == 0) {
    *result = table.get_plain(request.proxy_flag, request.protocol, address, request.port, request.proxy_server,
                              request.proxy_bypass, request.proxy_user, request.proxy_password, request.url,
                              request.destination, request.out_data, request.request_type, request.keep_alive);
  } else if (request.transfer_mode == 1) {
    *result = table.get_throttled(request.proxy_flag, request.protocol, address, request.port,
                                  request.proxy_server, request.proxy_bypass, request.proxy_user,
                                  request.proxy_password, request.url, request.destination, request.out_data,
                                  request.request_type, request.keep_alive);
  }
}

// Makes `address` the route's last access name (a new copy). When the copy
// cannot be made the previous name stays.
void remember_address(char **last_access_name, const char *address) {
  // The copy is made before the old name is freed, so a failed allocation leaves the previous name
  // usable.
  char *copy = strdup(address);
  if (copy == nullptr) {
    LogError("AgentSendRequest : Unable to allocate memory for the last access address %s \n", address);
    return;
  }
  free(*last_access_name);
  *last_access_name = copy;
}

}  // namespace

extern "C" {

uint32_t AgentSendRequest(const char *urlPath, const char *data, char **outData, uint32_t requestType,
                          unsigned char keepAlive, unsigned char toServer, uint32_t size, int32_t transferMode) {
  // A missing path fails before any route setting is read or any log of the URL is made.
  if (urlPath == nullptr) {
    LogError("AgentSendRequest : No URL path is given \n");
    return QV_GENERAL_FAILURE;
  }
  try {
    const bool to_management = qv::routes_to_management_server(toServer);
    const char *route_protocol = to_management ? gv_serverProtocol : gv_dsProtocol;
    // A route protocol that is missing falls back to "http".
    const std::string protocol = route_protocol != nullptr ? route_protocol : "http";

    std::string path = urlPath;
    // Backslashes become forward slashes before the edition rewrite, so servlet markers and
    // prefixes see URL separators.
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string url = url_for_edition(path, to_management, requestType);

    char *utf8_url = nullptr;
    // The URL goes from the code page to UTF-8, which is logged, and then to UTF-16. A failed
    // conversion ends the request before any address is tried.
    if (ChangeAnsiToUTF8Str(url.c_str(), &utf8_url) != TRUE) return QV_GENERAL_FAILURE;
    const NarrowText url_utf8(utf8_url);
    LogInfo("AgentSendRequest : The url to get / send in UTF8 format is given by %s \n", url_utf8.get());
    char16_t *wide_url = nullptr;
    if (ChangeUtf8ToWideStr(url_utf8.get(), &wide_url) != TRUE) return QV_GENERAL_FAILURE;
    const WideText url_wide(wide_url);

    WideText destination;
    // The destination's encoding depends on the type: GET_DATA data is read as UTF-8 and
    // DOWNLOAD_FILE data as the code page. Other types leave `converted` null, so no destination
    // is set.
    if (transferMode != 2 && data != nullptr) {
      char16_t *converted = nullptr;
      if (requestType == GET_DATA) {
        if (ChangeUtf8ToWideStr(data, &converted) != TRUE) return QV_GENERAL_FAILURE;
      } else if (requestType == DOWNLOAD_FILE) {
        if (ChangeToWideStr(data, &converted) != TRUE) return QV_GENERAL_FAILURE;
      }
      destination.reset(converted);
    }

    // A pointer to the route's own global, so remember_address replaces the name that the next
    // request will start with.
    char **last_access_field = to_management ? &gv_lastAccessName : &gv_dsLastAccessName;
    const char *flat_name = to_management ? gv_serverFlatName : gv_dsFlatName;
    const char *name = to_management ? gv_serverName : gv_dsName;
    const char *ip_address = to_management ? gv_serverIPAddress : gv_dsIPAddress;
    const char *secondary_ip_address = to_management ? gv_serverSecIPAddress : gv_dsSecIPAddress;
    WideText last_access_wide, flat_name_wide, name_wide, ip_wide, secondary_ip_wide;
    // All route addresses are converted up front; any allocation failure ends the request before
    // any transfer is made.
    if (!to_wide(*last_access_field, &last_access_wide) || !to_wide(flat_name, &flat_name_wide) ||
        !to_wide(name, &name_wide) || !to_wide(ip_address, &ip_wide) ||
        !to_wide(secondary_ip_address, &secondary_ip_wide)) {
      return QV_GENERAL_FAILURE;
    }

    Request request{};
    request.protocol = protocol.c_str();
    request.port = to_management ? gv_serverEffectivePort : gv_dsEffectivePort;
    WideText proxy_server, proxy_bypass, proxy_user, proxy_password;
    // With the proxy disabled, the value-initialised flag stays 0 and every proxy text stays null.
    if (equals_ignoring_case(gv_proxyEnabled, "yes")) {
      // The distribution server sits in the agent's own network: never through the proxy.
      request.proxy_flag = to_management ? 1 : 0;
      if (!to_wide(gv_proxyServerName, &proxy_server) || !to_wide(gv_proxyBypass, &proxy_bypass) ||
          !to_wide(gv_proxyUserName, &proxy_user) || !to_wide(gv_proxyPassword, &proxy_password)) {
        return QV_GENERAL_FAILURE;
      }
    }
    request.proxy_server = proxy_server.get();
    request.proxy_bypass = proxy_bypass.get();
    request.proxy_user = proxy_user.get();
    request.proxy_password = proxy_password.get();
    request.url = url_wide.get();
    request.destination = destination.get();
    request.data = data;
    request.out_data = outData;
    request.request_type = requestType;
    request.keep_alive = keepAlive;
    request.size = size;
    request.transfer_mode = transferMode;

    // Starts as kNothingTried, which is in the fail-over set. A missing or short last-access
    // address therefore leaves it in place, and the walk moves on to the IP address.
    uint32_t result = kNothingTried;
    // Address order: last access, IP, secondary IP, name, flat name. Example: last access gives
    // 12007, the IP gives 12029, the secondary gives 0, so the secondary IP becomes the last
    // access name.
    attempt(request, last_access_wide.get(), &result);
    // A result outside the fail-over set from the last-access address is returned without trying
    // any other address.
    if (calls_for_next_address(result)) {
      attempt(request, ip_wide.get(), &result);
      // Success on the last-access address itself needs no remember_address call, because that
      // name is already stored.
      if (succeeded(result)) {
        remember_address(last_access_field, ip_address);
      } else {
        // Whatever went wrong on the IP address, the secondary one still gets its try.
        attempt(request, secondary_ip_wide.get(), &result);
        if (succeeded(result)) {
          remember_address(last_access_field, secondary_ip_address);
        } else if (calls_for_next_address(result)) {
          attempt(request, name_wide.get(), &result);
          if (succeeded(result)) {
            remember_address(last_access_field, name);
          } else if (calls_for_next_address(result)) {
            attempt(request, flat_name_wide.get(), &result);
            if (succeeded(result)) remember_address(last_access_field, flat_name);
          }
        }
      }
    }

    // The route's last access name, whether new or unchanged, is handed to SetLastAccessName or
    // SetDSLastAccessName for the matching route.
    if (succeeded(result)) {
      if (to_management) {
        SetLastAccessName(*last_access_field);
      } else {
        SetDSLastAccessName(*last_access_field);
      }
      LogInfo("AgentSendRequest : Last Access Address is %s \n", *last_access_field);
    }
    return result;
  } catch (const std::bad_alloc &) {
    LogError("AgentSendRequest : Unable to allocate memory for the request \n");
    return QV_GENERAL_FAILURE;
  }
}

// The server name and port arguments are ignored. toServer 0 lets gv_dsEnabled choose the route,
// and a non-zero gv_dataTransferRate selects the throttled GET.
uint32_t AgentDownloadFile(const char * /*serverName*/, int32_t /*port*/, const char *urlPath,
                           const char *destination, unsigned char keepAlive) {
  return AgentSendRequest(urlPath, destination, nullptr, DOWNLOAD_FILE, keepAlive, 0, 0,
                          gv_dataTransferRate != 0 ? 1 : 0);
}

// Always goes to the management server with the plain GET; the server name and port arguments are
// ignored.
uint32_t AgentGetData(const char * /*serverName*/, int32_t /*port*/, const char *urlPath, char **outData,
                      unsigned char keepAlive) {
  return AgentSendRequest(urlPath, nullptr, outData, GET_DATA, keepAlive, 1, 0, 0);
}

}  // extern "C"
