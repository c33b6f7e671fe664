// The program the process tests start. Its first argument says what to do:
//   exit <code>          end with the (unsigned 32-bit) exit code
//   sleep <milliseconds> sleep, then end with 0
//   folder <file>        write the current folder into the file
//   arguments <file>     write the command line and then each argument, one
//                        per line, as the C runtime split them
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool write_lines(const char *path, int count, char **lines) {
  FILE *file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  for (int i = 0; i < count; ++i) std::fprintf(file, "%s\n", lines[i]);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return 100;
  const char *action = argv[1];
  if (std::strcmp(action, "exit") == 0) {
    ExitProcess(static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)));
  }
  if (std::strcmp(action, "sleep") == 0) {
    Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)));
    return 0;
  }
  if (std::strcmp(action, "folder") == 0) {
    char folder[MAX_PATH + 1] = {};
    if (GetCurrentDirectoryA(sizeof folder, folder) == 0) return 101;
    char *lines[] = {folder};
    return write_lines(argv[2], 1, lines) ? 0 : 102;
  }
  if (std::strcmp(action, "arguments") == 0) {
    // The file gets the whole line first, then argv[3...].
    char *whole = GetCommandLineA();
    FILE *file = std::fopen(argv[2], "wb");
    if (file == nullptr) return 102;
    std::fprintf(file, "%s\n", whole);
    for (int i = 3; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
    return std::fclose(file) == 0 ? 0 : 102;
  }
  return 103;
}
