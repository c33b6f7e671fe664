// The registry file in memory: a registry export ("Windows Registry Editor
// Version 5.00", then [key] sections of "name"=data lines) parsed into keys and
// values, edited, and written back. Pure: no file-system access.
//
// Accepted input: UTF-16LE with a byte-order mark, or UTF-8 with or without
// one; CRLF or LF line ends. Value data forms: "text" (escapes \\ and \"),
// dword:XXXXXXXX, hex:bytes, hex(N):bytes with continuation lines ending in a
// backslash; @ names the default value. Lines that are neither values, keys
// nor comments are kept as they stand and written back unchanged, as are the
// lines of every value not changed since the file was read.
//
// A file is refused (not well-formed) when its header is missing, its text is
// not valid in its encoding or holds a NUL, a key line lacks its closing
// bracket or names an empty key, a value line appears before the first key or
// cannot be read to its end (unterminated text, unknown escape, bad hex, a
// continuation at the end of the file, unknown data form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Registry value types.
enum RegistryValueType : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
};

// One value: its name (UTF-8, empty for the default value), type and bytes
// (texts as UTF-16LE with their terminators, as the registry keeps them).
struct RegistryValue {
  std::string name;
  std::uint32_t type = kRegNone;
  std::vector<std::uint8_t> data;

  bool operator==(const RegistryValue &) const = default;
};

struct RegistryDocument {
  // A line (or a value with its continuation lines) inside a key section.
  struct Entry {
    std::vector<std::string> lines;  // as read, without line ends; empty: write `value` anew
    bool is_value = false;
    RegistryValue value;             // when is_value
  };
  struct Section {
    std::string header;              // the "[...]" line as read; empty: write from path
    std::vector<std::string> path;   // key names, the root key's name first
    std::vector<Entry> entries;
  };

  std::vector<std::string> preamble;  // header line, blank lines and comments before the first key
  std::vector<Section> sections;
  std::string line_end = "\n";        // "\r\n" when the file used it
};

// Where and why a file was refused.
struct RegistryParseError {
  std::size_t line = 0;  // 1-based; 0 when the encoding itself is wrong
  std::string reason;
};

// The header line of a registry export.
inline constexpr std::string_view kRegistryHeader = "Windows Registry Editor Version 5.00";

// Parses the bytes of a registry file. False (with `error` filled) when the
// file is not well-formed; `document` is then unspecified.
bool parse_registry_file(std::string_view bytes, RegistryDocument *document,
                         RegistryParseError *error);

// The document as UTF-8 text, every line ended with the document's line end.
std::string serialize_registry_document(const RegistryDocument &document);

// A new, empty document (header and one blank line).
RegistryDocument empty_registry_document();

// Splits a key path at its backslashes. False when a key name is empty (a
// leading, doubled or trailing backslash) or holds a line break or NUL.
bool split_key_path(std::string_view path, std::vector<std::string> *names);

// True when the key exists: a section names it, or a key below it.
bool registry_key_exists(const RegistryDocument &document, const std::vector<std::string> &path);

// Creates the key and any missing parent keys as sections placed after their
// parent's subtree. True when the key was new, false when it existed.
bool registry_create_key(RegistryDocument *document, const std::vector<std::string> &path);

// The value `name` of the key (names compare without regard to case; a key
// named by several sections takes the last definition). Null when missing.
const RegistryValue *registry_find_value(const RegistryDocument &document,
                                         const std::vector<std::string> &path,
                                         std::string_view name);

// Every value of the key, in file order, later definitions replacing earlier ones.
std::vector<RegistryValue> registry_key_values(const RegistryDocument &document,
                                               const std::vector<std::string> &path);

// Sets a value, creating the key when needed. An existing value keeps its
// name's spelling and its place; a new one follows the key's last value.
void registry_set_value(RegistryDocument *document, const std::vector<std::string> &path,
                        std::string_view name, std::uint32_t type,
                        std::vector<std::uint8_t> data);

// The text of one value line as written to a file ("name"=data, with
// continuation lines joined by `line_end`).
std::string format_registry_value(const RegistryValue &value, std::string_view line_end);

}  // namespace plat
