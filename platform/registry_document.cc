/*
 * Turns the bytes of a registry export into a RegistryDocument of preamble lines and key sections,
 * lets callers look up, create and set keys and values in it, and writes it back as text.
 * parse_registry_file decodes the bytes with decode_file, splits them into lines and hands them to
 * Parser, which keeps every raw line beside what it reads, so untouched entries are written back
 * byte for byte. Key paths and value names compare through fold_case, and where several sections
 * name the same key, the later definitions win. An edit clears an entry's lines, so
 * serialize_registry_document rebuilds that entry through format_registry_value. insert_section
 * places each new section after its parent's subtree.
 */
#include "platform/registry_document.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "platform/code_page.h"

namespace plat {
namespace {

// Only spaces and tabs count as whitespace, so a line holding just a vertical tab or form feed is
// content, not blank.
constexpr std::string_view kWhitespace = " \t";

// An empty or all-whitespace text gives an empty view, which is what is_blank tests for.
std::string_view trim_left(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kWhitespace);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view trim_right(std::string_view text) {
  const std::size_t end = text.find_last_not_of(kWhitespace);
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool is_blank(std::string_view line) { return trim_left(line).empty(); }

// Only `text` is lowered, and only its ASCII letters, so `prefix` must be given in lower case:
// "DWORD:" and "Hex" match "dword:" and "hex".
bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 8 hex digits as a number; nullopt for anything else.
std::optional<std::uint32_t> parse_hex_number(std::string_view digits) {
  // Nine or more digits could overflow 32 bits and are refused, even when they are leading zeros:
  // "ffffffff" gives 0xFFFFFFFF, but "000000001" gives nullopt.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    const int digit = hex_digit(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Each unit is written low byte first (UTF-16LE), followed by `terminators` zero units; u"A" with
// one terminator gives 41 00 00 00.
std::vector<std::uint8_t> utf16_bytes(std::u16string_view text, std::size_t terminators) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 * (text.size() + terminators));
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.insert(bytes.end(), 2 * terminators, 0);
  return bytes;
}

// Reads a quoted text starting at text[0] == '"'. On success returns the
// unescaped text and sets *consumed to the length including both quotes.
std::optional<std::string> parse_quoted(std::string_view text, std::size_t *consumed,
                                        std::string *reason) {
  std::string out;
  // Starts at 1 because text[0] must be the opening quote; callers check it before calling.
  std::size_t i = 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      *consumed = i + 1;
      return out;
    }
    if (c == '\\') {
      // A backslash as the last character leaves the loop and is reported as unterminated text.
      if (i + 1 >= text.size()) break;
      const char escaped = text[i + 1];
      if (escaped != '\\' && escaped != '"') {
        *reason = "unknown escape in a quoted text";
        return std::nullopt;
      }
      out.push_back(escaped);
      i += 2;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  *reason = "unterminated quoted text";
  return std::nullopt;
}

// Escapes exactly the two characters that parse_quoted unescapes, so a quoted text reads back to
// the same string.
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The text of REG_SZ bytes when they can be written as a quoted text and read
// back to the same bytes: UTF-16 with exactly one terminator at the end, no
// unpaired surrogate and no line break.
std::optional<std::string> plain_text_of(const std::vector<std::uint8_t> &data) {
  // At least one whole UTF-16 unit is needed, and the last one must be the terminator checked
  // below.
  if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  if (units.back() != 0) return std::nullopt;
  units.pop_back();
  // An inner NUL could not be written, because the parser refuses lines holding NUL; such data
  // falls back to hex(1).
  if (units.find(u'\0') != std::u16string::npos) return std::nullopt;
  std::string text;
  if (!utf16_to_utf8_strict(units, &text)) return std::nullopt;
  // A line break would split the value over lines that the parser would misread.
  if (text.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return text;
}

// An exact byte match skips the two fold_case calls.
bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) return true;
  return fold_case(a) == fold_case(b);
}

// Name by name, ignoring case. A path of the same length as `prefix` is equal to it, which
// path_equal relies on.
bool path_has_prefix(const std::vector<std::string> &path, const std::vector<std::string> &prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!names_equal(path[i], prefix[i])) return false;
  }
  return true;
}

bool path_equal(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  return a.size() == b.size() && path_has_prefix(a, b);
}

// The document's text as UTF-8, checked for its encoding.
bool decode_file(std::string_view bytes, std::string *text, RegistryParseError *error) {
  // A byte-order mark of FF FE marks UTF-16LE. The mark is dropped, and the text is kept as UTF-8
  // from here on.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) {
      *error = {0, "UTF-16 text of odd length"};
      return false;
    }
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    if (!utf16_to_utf8_strict(units, text)) {
      *error = {0, "unpaired surrogate in UTF-16 text"};
      return false;
    }
    return true;
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    *error = {0, "big-endian UTF-16 is not supported"};
    return false;
  }
  // A UTF-8 byte-order mark is dropped and not remembered, so serialize writes the document
  // without one, and a UTF-16 input is written back as UTF-8.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (!is_valid_utf8(bytes)) {
    *error = {0, "text is not valid UTF-8"};
    return false;
  }
  text->assign(bytes);
  return true;
}

class Parser {
 public:
  Parser(std::vector<std::string> lines, RegistryDocument *document, RegistryParseError *error)
      : lines_(std::move(lines)), document_(document), error_(error) {}

  // Walks the lines once. Before the header, blank lines go to the preamble and the first
  // non-blank line must be the header. After it, comments and blank lines before any '[' line also
  // go to the preamble.
  bool run() {
    bool header_seen = false;
    for (index_ = 0; index_ < lines_.size(); ++index_) {
      const std::string &line = lines_[index_];
      // Checked on every line, including the preamble; parse_hex_value repeats the check for the
      // continuation lines it consumes itself.
      if (line.find('\0') != std::string::npos) return fail("NUL character");
      const std::string_view content = trim_left(line);
      if (!header_seen) {
        if (content.empty()) {
          document_->preamble.push_back(line);
          continue;
        }
        // The header may carry leading or trailing spaces or tabs, but it must otherwise match
        // exactly, including case.
        if (trim_right(content) != kRegistryHeader) return fail("missing header line");
        header_seen = true;
        document_->preamble.push_back(line);
        continue;
      }
      // Any line starting with '[' after indentation opens a section, even inside what looks like
      // a comment block.
      if (!content.empty() && content[0] == '[') {
        if (!start_section(content)) return false;
        continue;
      }
      const bool in_section = !document_->sections.empty();
      if (content.empty() || content[0] == ';') {
        add_other(line, in_section);
        continue;
      }
      if (!in_section) {
        if (content[0] == '"' || content[0] == '@') return fail("value outside a key");
        return fail("text outside a key");
      }
      if (content[0] == '"' || content[0] == '@') {
        if (!parse_value(content)) return false;
        continue;
      }
      // A line inside a section that is neither a value nor a comment is kept verbatim as a
      // non-value entry.
      add_other(line, true);
    }
    if (!header_seen) {
      index_ = lines_.size();
      return fail("missing header line");
    }
    return true;
  }

 private:
  // index_ is 0-based, so the error's line number is index_ + 1.
  bool fail(std::string reason) {
    *error_ = {index_ + 1, std::move(reason)};
    return false;
  }

  void add_other(const std::string &line, bool in_section) {
    if (!in_section) {
      document_->preamble.push_back(line);
      return;
    }
    RegistryDocument::Entry entry;
    entry.lines.push_back(line);
    document_->sections.back().entries.push_back(std::move(entry));
  }

  // The raw header line is stored, so an unchanged section is written back with its own spelling
  // and spacing. "[]" leaves an empty path text and fails as an empty key name.
  bool start_section(std::string_view content) {
    const std::string_view trimmed = trim_right(content);
    if (trimmed.size() < 2 || trimmed.back() != ']') return fail("key line without its closing bracket");
    RegistryDocument::Section section;
    section.header = lines_[index_];
    if (!split_key_path(trimmed.substr(1, trimmed.size() - 2), &section.path)) {
      return fail("empty key name");
    }
    document_->sections.push_back(std::move(section));
    return true;
  }

  bool parse_value(std::string_view content) {
    RegistryDocument::Entry entry;
    entry.is_value = true;
    entry.lines.push_back(lines_[index_]);
    std::string reason;
    std::size_t position;
    // '@' leaves the name empty, which is the default value.
    if (content[0] == '@') {
      position = 1;
    } else {
      std::optional<std::string> name = parse_quoted(content, &position, &reason);
      if (!name) return fail(reason);
      entry.value.name = std::move(*name);
    }
    // Spaces and tabs are allowed on both sides of '='.
    std::string_view rest = trim_left(content.substr(position));
    if (rest.empty() || rest[0] != '=') return fail("value line without '='");
    rest = trim_left(rest.substr(1));

    if (!rest.empty() && rest[0] == '"') {
      std::size_t consumed;
      std::optional<std::string> text = parse_quoted(rest, &consumed, &reason);
      if (!text) return fail(reason);
      // Nothing but whitespace may follow the closing quote.
      if (!trim_left(rest.substr(consumed)).empty()) return fail("text after a quoted value");
      entry.value.type = kRegSz;
      // The UTF-8 text becomes UTF-16LE with one terminator: "ab" gives 61 00 62 00 00 00, six
      // bytes.
      entry.value.data = utf16_bytes(utf8_to_utf16(*text), 1);
    } else if (starts_with_no_case(rest, "dword:")) {
      // Whitespace after the digits is trimmed but whitespace before them is not, so "dword: 1"
      // fails. "dword:1" gives 1, stored below as 01 00 00 00.
      const std::optional<std::uint32_t> number = parse_hex_number(trim_right(rest.substr(6)));
      if (!number) return fail("bad dword value");
      entry.value.type = kRegDword;
      for (int shift = 0; shift < 32; shift += 8) {
        entry.value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
      }
    } else if (starts_with_no_case(rest, "hex")) {
      // The text after "hex" holds either ":" or "(N):"; the letters match in any case.
      if (!parse_hex_value(rest.substr(3), &entry)) return false;
    } else if (trim_right(rest) == "-") {
      // A deletion mark of an import file: not a value, kept as it stands.
      entry.is_value = false;
      // Clears the value so that a deletion mark carries no name, type or data.
      entry.value = RegistryValue();
    } else {
      return fail("unknown form of value data");
    }
    // run has checked that a section exists before calling parse_value.
    document_->sections.back().entries.push_back(std::move(entry));
    return true;
  }

  // `rest` follows "hex": either ":" or "(N):", then the byte list.
  bool parse_hex_value(std::string_view rest, RegistryDocument::Entry *entry) {
    std::uint32_t type = kRegBinary;
    if (!rest.empty() && rest[0] == '(') {
      const std::size_t close = rest.find(')');
      if (close == std::string_view::npos) return fail("bad hex type");
      const std::optional<std::uint32_t> number = parse_hex_number(rest.substr(1, close - 1));
      if (!number) return fail("bad hex type");
      type = *number;
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest[0] != ':') return fail("bad hex value");
    rest.remove_prefix(1);

    std::string list;
    std::string_view piece = trim_right(rest);
    // A trailing backslash continues the list on the next line. That line's raw text joins the
    // entry's lines, so the whole value writes back unchanged, and index_ moves past it, so run
    // resumes after the last continuation line.
    while (!piece.empty() && piece.back() == '\\') {
      piece.remove_suffix(1);
      list.append(piece);
      if (index_ + 1 >= lines_.size()) return fail("continuation line missing at the end of the file");
      ++index_;
      if (lines_[index_].find('\0') != std::string::npos) return fail("NUL character");
      entry->lines.push_back(lines_[index_]);
      piece = trim_right(trim_left(lines_[index_]));
    }
    list.append(piece);

    entry->value.type = type;
    std::string_view remaining = list;
    // An empty byte list is valid and gives a value with no data.
    if (trim_left(remaining).empty()) return true;
    while (true) {
      const std::size_t comma = remaining.find(',');
      const std::string_view token = trim_right(trim_left(remaining.substr(0, comma)));
      // Each token needs one or two hex digits: "a" gives 0x0a. A doubled comma or a trailing
      // comma makes an empty token and is refused.
      if (token.empty() || token.size() > 2) return fail("bad byte in hex data");
      const std::optional<std::uint32_t> byte = parse_hex_number(token);
      if (!byte) return fail("bad byte in hex data");
      entry->value.data.push_back(static_cast<std::uint8_t>(*byte));
      if (comma == std::string_view::npos) break;
      remaining.remove_prefix(comma + 1);
    }
    return true;
  }

  std::vector<std::string> lines_;
  RegistryDocument *document_;
  RegistryParseError *error_;
  std::size_t index_ = 0;
};

// Index of the last section naming exactly `path`, or npos.
std::size_t last_section_of(const RegistryDocument &document, const std::vector<std::string> &path) {
  // Keeps scanning after a match, so the last section wins.
  std::size_t found = std::string::npos;
  for (std::size_t i = 0; i < document.sections.size(); ++i) {
    if (path_equal(document.sections[i].path, path)) found = i;
  }
  return found;
}

// A blank entry is a single non-value line of only spaces or tabs, as blank_entry makes and as the
// parser keeps blank lines.
bool is_blank_entry(const RegistryDocument::Entry &entry) {
  return !entry.is_value && entry.lines.size() == 1 && is_blank(entry.lines[0]);
}

RegistryDocument::Entry blank_entry() {
  RegistryDocument::Entry entry;
  entry.lines.push_back("");
  return entry;
}

// Adds a section for `path` after the subtree of its parent, spelling the
// existing part of the path as the file already does.
std::size_t insert_section(RegistryDocument *document, const std::vector<std::string> &path) {
  RegistryDocument::Section section;
  section.path = path;
  // `path` must be non-empty. For a one-name path the parent is empty and every section matches
  // it, so the new section goes at the end.
  const std::vector<std::string> parent(path.begin(), path.end() - 1);
  std::size_t position = document->sections.size();
  bool spelled = false;
  for (std::size_t i = 0; i < document->sections.size(); ++i) {
    const std::vector<std::string> &existing = document->sections[i].path;
    // Any section below the parent moves the position past itself. With sections [A], [A\B], [C],
    // inserting A\D matches indices 0 and 1, so it lands at 2, before [C].
    if (!path_has_prefix(existing, parent)) continue;
    position = i + 1;
    if (!spelled) {
      // The first matching section's spelling of the parent names replaces the caller's, so a key
      // added as a\D under [A] is written [A\D].
      std::copy(existing.begin(), existing.begin() + static_cast<std::ptrdiff_t>(parent.size()),
                section.path.begin());
      spelled = true;
    }
  }
  // The new section ends with its own blank line; registry_set_value inserts values before it.
  section.entries.push_back(blank_entry());
  // The section before the new one gets a trailing blank line, so the two stay separated.
  if (position > 0) {
    RegistryDocument::Section &previous = document->sections[position - 1];
    if (previous.entries.empty() || !is_blank_entry(previous.entries.back())) {
      previous.entries.push_back(blank_entry());
    }
  } else if (document->preamble.empty() || !is_blank(document->preamble.back())) {
    document->preamble.push_back("");
  }
  document->sections.insert(document->sections.begin() + static_cast<std::ptrdiff_t>(position),
                            std::move(section));
  return position;
}

// Makes sure a section names `path` exactly (adding missing parents first)
// and returns the index of the last such section.
std::size_t ensure_section(RegistryDocument *document, const std::vector<std::string> &path) {
  // Starts at length 2, so a root name alone never gets a section of its own. For {R, A, B, C},
  // {R, A} and {R, A, B} are added when missing, then C itself. A parent counts as existing when
  // any section lies below it.
  for (std::size_t length = 2; length < path.size(); ++length) {
    const std::vector<std::string> prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(length));
    if (!registry_key_exists(*document, prefix)) insert_section(document, prefix);
  }
  // A key that exists only through its subkeys still needs a section of its own to hold values, so
  // it is inserted here.
  const std::size_t found = last_section_of(*document, path);
  if (found != std::string::npos) return found;
  return insert_section(document, path);
}

// `line_length` is the current column. Each byte adds three columns with its comma. Once the
// column reaches 76 after a comma, the line breaks with a backslash and continues with a two-space
// indent. Breaks come only between bytes.
void append_hex_list(std::string *out, const std::vector<std::uint8_t> &data, std::size_t line_length,
                     std::string_view line_end) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < data.size(); ++i) {
    out->push_back(kDigits[data[i] >> 4]);
    out->push_back(kDigits[data[i] & 0xF]);
    line_length += 2;
    if (i + 1 < data.size()) {
      out->push_back(',');
      ++line_length;
      if (line_length >= 76) {
        out->push_back('\\');
        out->append(line_end);
        out->append("  ");
        line_length = 2;
      }
    }
  }
}

}  // namespace

// Names keep the caller's case. "A\B" gives {"A", "B"}, and any empty name, such as one from
// "A\\B" or a trailing backslash, gives false.
bool split_key_path(std::string_view path, std::vector<std::string> *names) {
  names->clear();
  while (true) {
    const std::size_t separator = path.find('\\');
    const std::string_view name = path.substr(0, separator);
    // The view is built with an explicit length so that the NUL is part of the set and does not
    // end it.
    if (name.empty() || name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
      return false;
    }
    names->emplace_back(name);
    if (separator == std::string_view::npos) return true;
    path.remove_prefix(separator + 1);
  }
}

bool parse_registry_file(std::string_view bytes, RegistryDocument *document,
                         RegistryParseError *error) {
  *document = RegistryDocument();
  std::string text;
  if (!decode_file(bytes, &text, error)) return false;

  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final '\n' yields no empty last line. serialize ends every line, so such a file round-trips,
  // and a file without a final line end gains one.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool has_end = end != std::string::npos;
    if (!has_end) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      // Only the first line decides the line end, and only when it ends with '\n'. A '\r' before a
      // line's end is still stripped in an LF file.
      if (lines.empty() && has_end) document->line_end = "\r\n";
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return Parser(std::move(lines), document, error).run();
}

std::string serialize_registry_document(const RegistryDocument &document) {
  std::string out;
  const std::string &end = document.line_end;
  for (const std::string &line : document.preamble) out.append(line).append(end);
  for (const RegistryDocument::Section &section : document.sections) {
    // Sections made by insert_section have no header line, so theirs is built from the path with
    // backslashes.
    if (!section.header.empty()) {
      out.append(section.header);
    } else {
      out.push_back('[');
      for (std::size_t i = 0; i < section.path.size(); ++i) {
        if (i > 0) out.push_back('\\');
        out.append(section.path[i]);
      }
      out.push_back(']');
    }
    out.append(end);
    for (const RegistryDocument::Entry &entry : section.entries) {
      // An entry with no lines is new or changed. Its formatted text may hold continuation lines
      // already joined with the same line end.
      if (entry.lines.empty()) {
        out.append(format_registry_value(entry.value, end)).append(end);
      } else {
        for (const std::string &line : entry.lines) out.append(line).append(end);
      }
    }
  }
  return out;
}

RegistryDocument empty_registry_document() {
  RegistryDocument document;
  document.preamble.emplace_back(kRegistryHeader);
  document.preamble.emplace_back();
  return document;
}

// A key exists when any section's path starts with it, so a section [R\A\B] alone makes R\A exist.
bool registry_key_exists(const RegistryDocument &document, const std::vector<std::string> &path) {
  for (const RegistryDocument::Section &section : document.sections) {
    if (path_has_prefix(section.path, path)) return true;
  }
  return false;
}

bool registry_create_key(RegistryDocument *document, const std::vector<std::string> &path) {
  if (registry_key_exists(*document, path)) return false;
  ensure_section(document, path);
  return true;
}

// Every section with exactly this path is searched, and the last matching value is kept, as the
// registry would see it after import.
const RegistryValue *registry_find_value(const RegistryDocument &document,
                                         const std::vector<std::string> &path,
                                         std::string_view name) {
  const RegistryValue *found = nullptr;
  const std::string folded = fold_case(name);
  for (const RegistryDocument::Section &section : document.sections) {
    if (!path_equal(section.path, path)) continue;
    for (const RegistryDocument::Entry &entry : section.entries) {
      if (entry.is_value && fold_case(entry.value.name) == folded) found = &entry.value;
    }
  }
  return found;
}

// Values keep the order of their first appearance and the first spelling of their name; later
// definitions replace only the type and the data.
std::vector<RegistryValue> registry_key_values(const RegistryDocument &document,
                                               const std::vector<std::string> &path) {
  std::vector<RegistryValue> values;
  std::unordered_map<std::string, std::size_t> index_of_name;
  for (const RegistryDocument::Section &section : document.sections) {
    if (!path_equal(section.path, path)) continue;
    for (const RegistryDocument::Entry &entry : section.entries) {
      if (!entry.is_value) continue;
      const auto [slot, added] = index_of_name.try_emplace(fold_case(entry.value.name), values.size());
      if (added) {
        values.push_back(entry.value);
      } else {
        values[slot->second].type = entry.value.type;
        values[slot->second].data = entry.value.data;
      }
    }
  }
  return values;
}

void registry_set_value(RegistryDocument *document, const std::vector<std::string> &path,
                        std::string_view name, std::uint32_t type,
                        std::vector<std::uint8_t> data) {
  const std::string folded = fold_case(name);
  RegistryDocument::Entry *existing = nullptr;
  for (RegistryDocument::Section &section : document->sections) {
    if (!path_equal(section.path, path)) continue;
    for (RegistryDocument::Entry &entry : section.entries) {
      // Only the last match is changed, the one lookups return; earlier duplicates keep their old
      // lines.
      if (entry.is_value && fold_case(entry.value.name) == folded) existing = &entry;
    }
  }
  if (existing != nullptr) {
    existing->value.type = type;
    existing->value.data = std::move(data);
    // Clearing the lines makes serialize write the new type and data through
    // format_registry_value.
    existing->lines.clear();
    return;
  }
  // ensure_section may insert into `sections`, so the section is taken only after it returns. No
  // pointer into the sections is used past this point.
  RegistryDocument::Section &section = document->sections[ensure_section(document, path)];
  std::size_t position = section.entries.size();
  while (position > 0 && is_blank_entry(section.entries[position - 1])) --position;
  RegistryDocument::Entry entry;
  entry.is_value = true;
  entry.value.name = std::string(name);
  entry.value.type = type;
  entry.value.data = std::move(data);
  section.entries.insert(section.entries.begin() + static_cast<std::ptrdiff_t>(position),
                         std::move(entry));
}

// REG_SZ that plain_text_of accepts is written as quoted text, otherwise as hex(1). A DWORD of
// exactly four bytes is written as dword:, otherwise as hex(4). REG_BINARY uses "hex:", and other
// types use "hex(N):" with N in lower-case hex, matching what the parser reads.
std::string format_registry_value(const RegistryValue &value, std::string_view line_end) {
  std::string out = value.name.empty() ? std::string("@") : quote(value.name);
  out.push_back('=');
  if (value.type == kRegSz) {
    if (std::optional<std::string> text = plain_text_of(value.data)) {
      out.append(quote(*text));
      return out;
    }
  }
  if (value.type == kRegDword && value.data.size() == 4) {
    char digits[9];
    const std::uint32_t number = static_cast<std::uint32_t>(value.data[0]) |
                                 (static_cast<std::uint32_t>(value.data[1]) << 8) |
                                 (static_cast<std::uint32_t>(value.data[2]) << 16) |
                                 (static_cast<std::uint32_t>(value.data[3]) << 24);
    // Eight digits and the NUL fill the nine-byte buffer exactly.
    std::snprintf(digits, sizeof digits, "%08x", number);
    out.append("dword:").append(digits);
    return out;
  }
  if (value.type == kRegBinary) {
    out.append("hex:");
  } else {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
    out.append(prefix);
  }
  // The first line's length counts from the line's start.
  const std::size_t last_break = out.rfind('\n');
  append_hex_list(&out, value.data, last_break == std::string::npos ? out.size() : out.size() - last_break - 1,
                  line_end);
  return out;
}

}  // namespace plat
