// Words and line rests of the library's configuration files.
#include "db/config_words.h"

#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>

#include "zorrel/runtime/log.h"

namespace zorrel {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<std::string> ConfigWords::word() {
  // Once a length was refused, every later call returns nothing, so reading cannot resume in the
  // middle of the refused text.
  if (too_long_) return std::nullopt;
  while (position_ < text_.size() && is_blank(text_[position_])) ++position_;
  if (position_ >= text_.size()) return std::nullopt;
  const std::size_t start = position_;
  while (position_ < text_.size() && !is_blank(text_[position_])) ++position_;
  // The limit is inclusive: a word of exactly kLongestConfigWord characters is returned, while one
  // character more ends the reading.
  if (position_ - start > kLongestConfigWord) {
    LogError("Configuration word longer than %zu characters; reading stops\n", kLongestConfigWord);
    too_long_ = true;
    return std::nullopt;
  }
  return text_.substr(start, position_ - start);
}

std::optional<std::string> ConfigWords::rest_of_line() {
  if (too_long_) return std::nullopt;
  // Reads from the current position, which after word() is the blank right after the last word.
  std::size_t end = text_.find('\n', position_);
  const std::size_t next = end == std::string::npos ? text_.size() : end + 1;
  if (end == std::string::npos) end = text_.size();
  // A "\r" just before the "\n" is dropped, so "YES x\r\n" yields " x". The limit is checked on
  // the length without it.
  if (end > position_ && text_[end - 1] == '\r') --end;
  if (end - position_ > kLongestConfigRest) {
    LogError("Configuration line longer than %zu characters; reading stops\n", kLongestConfigRest);
    too_long_ = true;
    return std::nullopt;
  }
  std::string rest = text_.substr(position_, end - position_);
  // Moves past the line break, so the next word starts on the following line.
  position_ = next;
  return rest;
}

std::optional<std::string> read_config_file(const char *path) {
  if (path == nullptr) return std::nullopt;
  // Binary mode keeps "\r" characters, which rest_of_line removes itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
}

std::optional<std::string> read_data_file(const char *path, const char *fileName) {
  std::optional<std::string> content = read_config_file(path);
  // The fallback is tried only when the given path cannot be read and a root is set.
  if (content || gv_zorrelRoot == nullptr) return content;
  std::string fallback = std::string(gv_zorrelRoot) + "/data/" + fileName;
  LogDebug("Opening %s\n", fallback.c_str());
  return read_config_file(fallback.c_str());
}

std::optional<long> decimal_number(const std::string &word) {
  if (word.empty()) return std::nullopt;
  errno = 0;
  char *end = nullptr;
  const long number = std::strtol(word.c_str(), &end, 10);
  // Rejects a word with trailing characters such as "12a" and a value outside the range of long;
  // "+5" and "-5" are accepted.
  if (end == word.c_str() || *end != '\0' || errno == ERANGE) return std::nullopt;
  return number;
}

}  // namespace zorrel
