// Reading the library's configuration files (connparams.txt,
// dsn_table_map.txt, DSN definition files): blank-separated words followed,
// on some lines, by the rest of the line. Words are separated by any blanks,
// line breaks included; the rest of a line runs from just after the last word
// to the line break.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zorrel {

// Longest word and longest rest of a line the files may hold.
constexpr std::size_t kLongestConfigWord = 255;
constexpr std::size_t kLongestConfigRest = 254;

class ConfigWords {
 public:
  explicit ConfigWords(std::string text) : text_(std::move(text)) {}

  // The next word; nothing at the end of the text or for a word longer than
  // kLongestConfigWord (which ends the reading).
  std::optional<std::string> word();

  // The rest of the current line without its line break ("\n" or "\r\n");
  // empty at the end of the text. Nothing for a rest longer than
  // kLongestConfigRest (which ends the reading).
  std::optional<std::string> rest_of_line();

  // True once a word or rest was refused for its length.
  bool too_long() const { return too_long_; }

 private:
  std::string text_;
  std::size_t position_ = 0;
  bool too_long_ = false;
};

// The whole content of the file, or nothing when it cannot be read.
std::optional<std::string> read_config_file(const char *path);

// Reads `path`, or else "<root>/data/<fileName>" (root: gv_zorrelRoot,
// announced at debug level as "Opening %s\n"). Nothing when neither opens.
std::optional<std::string> read_data_file(const char *path, const char *fileName);

// The word as a decimal number with an optional sign, or nothing.
std::optional<long> decimal_number(const std::string &word);

}  // namespace zorrel
