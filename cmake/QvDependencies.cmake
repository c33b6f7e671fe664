# The outside libraries of each build.
#
# Linux: Debian's packages (APR through pkg-config, libcurl and OpenSSL for
# the HTTP client and key containers, unixODBC).
# Windows (mingw-w64 cross-build): static libxml2 and APR from the prefix
# scripts/build-windows.sh fills (CMAKE_FIND_ROOT_PATH), and the system's own
# DLLs only: WinHTTP, the registry, CryptoAPI, the network and ODBC APIs.
find_package(Threads REQUIRED)

if(WIN32)
  find_path(QV_APR_INCLUDE_DIR apr_pools.h PATH_SUFFIXES apr-1 REQUIRED)
  find_library(QV_APR_LIBRARY NAMES apr-1 libapr-1 REQUIRED)
  add_library(qv::apr STATIC IMPORTED)
  set_target_properties(qv::apr PROPERTIES
    IMPORTED_LOCATION ${QV_APR_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${QV_APR_INCLUDE_DIR}
    INTERFACE_COMPILE_DEFINITIONS APR_DECLARE_STATIC
    INTERFACE_LINK_LIBRARIES "ws2_32;rpcrt4;mswsock;advapi32;shell32")
  # The system DLLs each library calls.
  set(QV_RUNTIME_SYSTEM_LIBS shlwapi)
  set(QV_DB_SYSTEM_LIBS odbc32 odbccp32)
  set(QV_AGENT_SYSTEM_LIBS winhttp advapi32 iphlpapi netapi32 ws2_32 shlwapi shell32)
  # mingw-w64's GCC 12 warns falsely that "text" + std::string overlaps
  # (-Wrestrict, a known fault of that release's string inlining).
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  # One self-contained .exe: the C++ runtime and winpthreads linked in.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # C99 printf formats, Windows 7 and later, the reentrant localtime_r.
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 _WIN32_WINNT=0x0601 _POSIX_THREAD_SAFE_FUNCTIONS
                          WIN32_LEAN_AND_MEAN NOMINMAX LIBXML_STATIC)
else()
  find_package(PkgConfig REQUIRED)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED)
  pkg_check_modules(APR REQUIRED IMPORTED_TARGET apr-1)
  add_library(qv::apr ALIAS PkgConfig::APR)
  set(QV_RUNTIME_SYSTEM_LIBS)
  find_package(ODBC REQUIRED)
  find_library(ODBCINST odbcinst REQUIRED)
  set(QV_DB_SYSTEM_LIBS ODBC::ODBC ${ODBCINST})
  set(QV_AGENT_SYSTEM_LIBS CURL::libcurl OpenSSL::Crypto)
endif()
