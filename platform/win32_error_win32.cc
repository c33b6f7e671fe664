#include "platform/win32_error.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>

namespace plat {
namespace {

// The texts asked for so far, kept for the life of the process (map nodes
// never move, so the pointers handed out stay valid); a code without a text
// maps to nothing.
std::mutex g_texts_mutex;
std::map<std::uint32_t, std::optional<std::string>> g_texts;

// The system's text of the code on one line (inner line breaks become
// spaces, trailing ones go), or false when the system has none.
bool format_system_text(std::uint32_t code, std::string *text) {
  char *buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char *>(&buffer), 0,
      nullptr);
  if (length == 0 || buffer == nullptr) return false;
  std::string found(buffer, length);
  LocalFree(buffer);
  while (!found.empty() && (found.back() == '\r' || found.back() == '\n')) found.pop_back();
  text->clear();
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i] == '\r' && i + 1 < found.size() && found[i + 1] == '\n') continue;
    text->push_back(found[i] == '\r' || found[i] == '\n' ? ' ' : found[i]);
  }
  return true;
}

}  // namespace

std::uint32_t last_error() { return GetLastError(); }

void set_last_error(std::uint32_t code) { SetLastError(code); }

const char *system_message(std::uint32_t code) {
  // Asking for a text must not change the last error the caller may still read.
  const DWORD saved = GetLastError();
  const char *result = nullptr;
  try {
    std::lock_guard<std::mutex> lock(g_texts_mutex);
    auto known = g_texts.find(code);
    if (known == g_texts.end()) {
      std::string text;
      std::optional<std::string> kept;
      if (format_system_text(code, &text)) kept = std::move(text);
      known = g_texts.emplace(code, std::move(kept)).first;
    }
    if (known->second) result = known->second->c_str();
  } catch (const std::bad_alloc &) {
    result = nullptr;
  }
  SetLastError(saved);
  return result;
}

}  // namespace plat
