// What the agent tests expect of the system they run on, apart from its
// registry (registry_test_support.h); the system's part is
// test_system_<system>.cc.
#pragma once

#include <cstdint>
#include <string>

namespace qvtest {

// Sets an environment variable for this process (null: removes it).
void set_environment(const char *name, const char *value);

// The system's own text of a Win32 error code, as one line without its line
// end: on Windows what FormatMessage gives (its wording differs between
// Windows and Wine), elsewhere the stand-in's text of the codes the tests use.
std::string system_error_text(std::uint32_t code);

// The system code page that narrow ("ANSI") texts are in: 65001 (UTF-8) on
// POSIX, the ANSI code page on Windows.
std::uint32_t system_code_page();

}  // namespace qvtest
