// The ODBC headers: unixODBC's on POSIX, the system's on Windows, where they
// need windows.h first.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
