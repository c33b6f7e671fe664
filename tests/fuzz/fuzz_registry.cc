// Feeds arbitrary bytes to the registry-file parser. A file that parses must
// serialize to text that parses to the same keys and values, and must stay
// well-formed after a value is set in one of its keys.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "platform/registry_document.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Every key's values, in section order.
std::vector<std::vector<plat::RegistryValue>> all_values(const plat::RegistryDocument &document) {
  std::vector<std::vector<plat::RegistryValue>> values;
  for (const plat::RegistryDocument::Section &section : document.sections) {
    values.push_back(plat::registry_key_values(document, section.path));
  }
  return values;
}

plat::RegistryDocument reparse(const plat::RegistryDocument &document) {
  plat::RegistryDocument again;
  plat::RegistryParseError error;
  check(plat::parse_registry_file(plat::serialize_registry_document(document), &again, &error));
  return again;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  plat::RegistryDocument document;
  plat::RegistryParseError error;
  if (!plat::parse_registry_file(bytes, &document, &error)) {
    check(!error.reason.empty());
    return 0;
  }
  const plat::RegistryDocument again = reparse(document);
  check(all_values(again) == all_values(document));

  if (document.sections.empty()) return 0;
  // Set a value whose name and bytes come from the input, and add a child key.
  const std::vector<std::string> path = document.sections.front().path;
  // Names reach the document as UTF-8 converted from UTF-16, never with a line break.
  std::string name = plat::utf16_to_utf8(plat::utf8_to_utf16(bytes.substr(0, std::min<std::size_t>(size, 12))));
  for (char &c : name) {
    if (c == '\n' || c == '\0') c = '_';
  }
  const std::vector<std::uint8_t> value(data, data + std::min<std::size_t>(size, 40));
  const std::uint32_t type = size > 0 ? data[size - 1] % 12 : 1;
  plat::registry_set_value(&document, path, name, type, value);
  std::vector<std::string> child = path;
  child.push_back("Fuzz");
  plat::registry_create_key(&document, child);
  const plat::RegistryDocument edited = reparse(document);
  const plat::RegistryValue *read = plat::registry_find_value(edited, path, name);
  check(read != nullptr && read->type == type && read->data == value);
  check(plat::registry_key_exists(edited, child));
  return 0;
}
