#include "platform/kernel.h"

#include <windows.h>

#include <algorithm>

namespace plat {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

LocalTime system_local_time() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return LocalTime{now.wYear, now.wMonth,  now.wDay,         now.wHour,
                   now.wMinute, now.wSecond, now.wMilliseconds};
}

int current_thread_id() { return static_cast<int>(GetCurrentThreadId()); }

void sleep_milliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

bool is_root_folder(std::string_view folder) {
  // "C:", "C:\" and "C:/"
  if (folder.size() >= 2 && folder.size() <= 3 && is_drive_letter(folder[0]) && folder[1] == ':') {
    return folder.size() == 2 || is_separator(folder[2]);
  }
  // "\" or "/": the root of the current drive.
  if (folder.size() == 1) return is_separator(folder[0]);
  // A share "\\server\share" and the parts of its name before it ("\\",
  // "\\server"): none of them is a folder that can be made.
  if (folder.size() >= 2 && is_separator(folder[0]) && is_separator(folder[1])) {
    std::string_view rest = folder.substr(2);
    if (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
    const std::size_t separators = static_cast<std::size_t>(std::count_if(rest.begin(), rest.end(), is_separator));
    return separators <= 1 && (separators == 0 || (!is_separator(rest.front()) && !is_separator(rest.back())));
  }
  return false;
}

}  // namespace plat
