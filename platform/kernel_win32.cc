#include "platform/kernel.h"

#include <windows.h>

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
  // "\" or "/": the root of the current drive. A name made only of
  // separators longer than that is the start of a share's path, not a root.
  if (folder.size() == 1) return is_separator(folder[0]);
  // "\\server\share" and "\\server\share\": the root of a share.
  if (folder.size() > 2 && is_separator(folder[0]) && is_separator(folder[1])) {
    std::string_view rest = folder.substr(2);
    if (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
    const std::size_t server_end = rest.find_first_of("\\/");
    if (server_end == 0 || server_end == std::string_view::npos) return false;
    const std::string_view share = rest.substr(server_end + 1);
    return !share.empty() && share.find_first_of("\\/") == std::string_view::npos;
  }
  return false;
}

}  // namespace plat
