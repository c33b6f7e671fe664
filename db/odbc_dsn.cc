// ODBC data sources made through the ODBC installer, one by one or from a
// DSN definition file.
#include <strings.h>

#include <new>
#include <string>

#include "db/config_words.h"
#include "db/odbc_calls.h"
#include "zorrel/db/odbc_provider.h"
#include "zorrel/runtime/log.h"

namespace {

// A word "NULL" (any case) in a DSN definition means the attribute is absent.
bool is_absent(const char *value) { return value == nullptr || strcasecmp(value, "NULL") == 0; }

// The installer's attribute list: "key=value" pairs each closed by a zero
// byte, the list closed by one more.
std::string attribute_list(const char *const (&pairs)[6][2]) {
  std::string list;
  for (const auto &pair : pairs) {
    if (is_absent(pair[1])) continue;
    list.append(pair[0]).append("=").append(pair[1]);
    list.push_back('\0');
  }
  list.push_back('\0');
  return list;
}

}  // namespace

extern "C" {

ZStatus CreateDSN(const char *dsnName, const char *description, const char *server, const char *userId,
                  const char *password, const char *database, const char *driver) {
  if (driver == nullptr || dsnName == nullptr) {
    LogError("DriverName or DSN name is NULL \n");
    return FALSE;
  }
  const char *const pairs[6][2] = {{"DSN", dsnName}, {"DESCRIPTION", description}, {"SERVER", server},
                                   {"UID", userId},  {"PWD", password},            {"DATABASE", database}};
  std::string attributes;
  try {
    attributes = attribute_list(pairs);
  } catch (const std::bad_alloc &) {
    LogError("Unable to Allocate and copy dsnStr \n");
    return FALSE;
  }
  const BOOL created = zorrel::odbc::calls().config_data_source(nullptr, ODBC_ADD_DSN, driver, attributes.data());
  attributes.assign(attributes.size(), '\0');  // it may hold a password
  if (!created) {
    LogError("SQLConfigDataSource returned FALSE \n");
    return FALSE;
  }
  return TRUE;
}

ZStatus CreateDSNsFromFile(const char *path) {
  std::optional<std::string> content = zorrel::read_config_file(path);
  if (!content) {
    LogError("Error opening File %s \n", path != nullptr ? path : "(null)");
    return FALSE;
  }
  zorrel::ConfigWords words(std::move(*content));
  for (;;) {
    std::optional<std::string> fields[6];
    for (auto &field : fields) {
      field = words.word();
      if (!field) return TRUE;
    }
    std::optional<std::string> rest = words.rest_of_line();
    if (!rest) return TRUE;
    const std::size_t start = rest->find_first_not_of(" \t");
    const std::string driver = start == std::string::npos ? std::string() : rest->substr(start);
    if (CreateDSN(fields[0]->c_str(), fields[1]->c_str(), fields[2]->c_str(), fields[3]->c_str(),
                  fields[4]->c_str(), fields[5]->c_str(), driver.c_str()) != TRUE) {
      LogError("Creating DSN %s Failed\n", fields[0]->c_str());
    }
  }
}

}  // extern "C"
