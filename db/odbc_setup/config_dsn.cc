// A driver set-up library for the ODBC installer: drivers that come without
// one (such as the SQLite driver) name this module as their "Setup" in
// odbcinst.ini, so that SQLConfigDataSource can add, change and remove their
// data sources. The attributes are written as they are given into the data
// source's section of odbc.ini (the user's or the system's, as the installer
// chose for the request).
#include <odbcinst.h>
#include <strings.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr BOOL kTrue = 1;
constexpr BOOL kFalse = 0;

// "key=value" pairs, each closed by a zero byte, the list by one more.
std::vector<std::pair<std::string, std::string>> parse_attributes(const char *attributes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char *pair = attributes; pair != nullptr && *pair != '\0'; pair += std::char_traits<char>::length(pair) + 1) {
    const std::string text(pair);
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    pairs.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  return pairs;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL ConfigDSN(HWND, WORD request, LPCSTR driver,
                                                                 LPCSTR attributes) {
  std::string dsn;
  std::vector<std::pair<std::string, std::string>> pairs;
  try {
    pairs = parse_attributes(attributes);
    for (const auto &[key, value] : pairs) {
      if (strcasecmp(key.c_str(), "DSN") == 0) dsn = value;
    }
  } catch (...) {
    return kFalse;
  }
  if (dsn.empty()) return kFalse;
  switch (request) {
    case ODBC_REMOVE_DSN:
      return SQLRemoveDSNFromIni(dsn.c_str());
    case ODBC_ADD_DSN:
      if (driver == nullptr || !SQLWriteDSNToIni(dsn.c_str(), driver)) return kFalse;
      break;
    case ODBC_CONFIG_DSN:
      break;
    default:
      return kFalse;
  }
  for (const auto &[key, value] : pairs) {
    if (strcasecmp(key.c_str(), "DSN") == 0) continue;
    if (!SQLWritePrivateProfileString(dsn.c_str(), key.c_str(), value.c_str(), "odbc.ini")) return kFalse;
  }
  return kTrue;
}
