// The path conventions of the system the program runs on.
#pragma once

namespace plat {

#ifdef _WIN32
// Windows writes backslashes and also accepts slashes.
inline constexpr char kPathSeparator = '\\';
inline constexpr const char *kPathSeparators = "\\/";
// The agent's archiver, relative to its install folder.
inline constexpr const char *kArchiverInInstallFolder = "bin\\7za.exe";
#else
inline constexpr char kPathSeparator = '/';
// Paths from a Windows registry may still hold backslashes.
inline constexpr const char *kPathSeparators = "/\\";
inline constexpr const char *kArchiverInInstallFolder = "bin/7za";
#endif

}  // namespace plat
