# The outside libraries of the data library and the agent library, as
# imported targets in the zorrel:: namespace. Read by this project's own
# build and, installed, by zorrelConfig.cmake, so that a program linking the
# installed static libraries gets the same dependencies.
#
# Linux: Debian's packages (APR through pkg-config, libxml2, unixODBC and its
# installer library, libcurl and OpenSSL for the HTTP client and key
# containers).
# Windows (mingw-w64 cross-build): static libxml2 and APR from the prefix
# scripts/build-windows.sh fills (CMAKE_FIND_ROOT_PATH), and the system's own
# DLLs only: WinHTTP, the registry, CryptoAPI, the network and ODBC APIs.
if(TARGET zorrel::apr)
  return()
endif()

# Inside a package's configuration a missing dependency makes the package
# not found (with the reason); in the project's own build it is an error.
macro(zorrel_find_dependency)
  if(CMAKE_FIND_PACKAGE_NAME STREQUAL "zorrel")
    include(CMakeFindDependencyMacro)
    find_dependency(${ARGN})
  else()
    find_package(${ARGN} REQUIRED)
  endif()
endmacro()

# Users of shared libraries need only the public dependencies (APR, whose
# pool type the interface names, and threads): ZORREL_PUBLIC_DEPENDENCIES_ONLY.
zorrel_find_dependency(Threads)
add_library(zorrel::apr INTERFACE IMPORTED)
if(WIN32)
  find_path(ZORREL_APR_INCLUDE_DIR apr_pools.h PATH_SUFFIXES apr-1 REQUIRED)
  find_library(ZORREL_APR_LIBRARY NAMES apr-1 libapr-1 REQUIRED)
  target_include_directories(zorrel::apr INTERFACE ${ZORREL_APR_INCLUDE_DIR})
  target_compile_definitions(zorrel::apr INTERFACE APR_DECLARE_STATIC)
  target_link_libraries(zorrel::apr INTERFACE ${ZORREL_APR_LIBRARY} ws2_32 rpcrt4 mswsock advapi32 shell32)
else()
  zorrel_find_dependency(PkgConfig)
  pkg_check_modules(ZORREL_APR REQUIRED IMPORTED_TARGET apr-1)
  target_link_libraries(zorrel::apr INTERFACE PkgConfig::ZORREL_APR)
endif()
if(ZORREL_PUBLIC_DEPENDENCIES_ONLY)
  return()
endif()

zorrel_find_dependency(LibXml2)
add_library(zorrel::odbc INTERFACE IMPORTED)
add_library(zorrel::system INTERFACE IMPORTED)
add_library(zorrel::agent_system INTERFACE IMPORTED)
if(WIN32)
  target_link_libraries(zorrel::odbc INTERFACE odbc32 odbccp32)
  target_link_libraries(zorrel::system INTERFACE shlwapi)
  target_link_libraries(zorrel::agent_system INTERFACE
    winhttp advapi32 iphlpapi netapi32 ws2_32 shlwapi shell32)
else()
  zorrel_find_dependency(ODBC)
  find_library(ZORREL_ODBCINST_LIBRARY odbcinst REQUIRED)
  target_link_libraries(zorrel::odbc INTERFACE ODBC::ODBC ${ZORREL_ODBCINST_LIBRARY})
  zorrel_find_dependency(CURL)
  zorrel_find_dependency(OpenSSL)
  target_link_libraries(zorrel::agent_system INTERFACE CURL::libcurl OpenSSL::Crypto)
endif()
