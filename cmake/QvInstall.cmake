# What `cmake --install` puts in place: the libraries, their public headers,
# the CMake package (find_package(zorrel CONFIG) gives zorrel::zorrel and
# zorrel::qvagent) and the pkg-config files zorrel.pc and qvagent.pc.
include(CMakePackageConfigHelpers)

set(QV_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zorrel)

install(TARGETS zorrel qvagent EXPORT zorrelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/zorrel include/qvagent
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/zorrel/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorrel)
if(TARGET reader-repair)
  install(TARGETS reader-repair RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET zorrel_odbc_setup)
  install(TARGETS zorrel_odbc_setup LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zorrel)
endif()

# The CMake package. A shared build's users need only the public
# dependencies; a static build's need every library the archives call.
if(BUILD_SHARED_LIBS)
  set(ZORREL_PUBLIC_DEPENDENCIES_ONLY ON)
else()
  set(ZORREL_PUBLIC_DEPENDENCIES_ONLY OFF)
endif()
install(EXPORT zorrelTargets NAMESPACE zorrel:: DESTINATION ${QV_CMAKE_PACKAGE_DIR})
configure_package_config_file(cmake/zorrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zorrelConfig.cmake
  INSTALL_DESTINATION ${QV_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zorrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/zorrelConfig.cmake
  ${PROJECT_BINARY_DIR}/zorrelConfigVersion.cmake
  cmake/zorrelDependencies.cmake
  DESTINATION ${QV_CMAKE_PACKAGE_DIR})

# pkg-config files, relocatable: the prefix is found from the file's own
# folder. A static library's dependencies go on the Libs line, since there
# is no shared library to carry them; a shared one keeps them private.
file(RELATIVE_PATH QV_PC_PREFIX_FROM_PCDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
set(QV_PC_PREFIX "\${pcfiledir}/${QV_PC_PREFIX_FROM_PCDIR}")
string(REGEX REPLACE "/$" "" QV_PC_PREFIX "${QV_PC_PREFIX}")
if(WIN32)
  # No pkg-config file comes with the static APR of a cross-build: the
  # archive and its definition are named here.
  set(QV_PC_APR_REQUIRES "")
  set(QV_PC_CFLAGS_EXTRA " -DAPR_DECLARE_STATIC")
  set(QV_PC_ZORREL_LIBS
    "-lxml2 -lodbc32 -lodbccp32 -lshlwapi -lapr-1 -lws2_32 -lrpcrt4 -lmswsock -ladvapi32 -lshell32 -lstdc++")
  set(QV_PC_ZORREL_REQUIRES "")
  set(QV_PC_QVAGENT_LIBS "-lwinhttp -ladvapi32 -liphlpapi -lnetapi32 -lws2_32 -lshlwapi -lshell32")
  set(QV_PC_QVAGENT_REQUIRES "")
else()
  set(QV_PC_APR_REQUIRES "apr-1")
  set(QV_PC_CFLAGS_EXTRA "")
  set(QV_PC_ZORREL_LIBS "-lstdc++ -lm -pthread")
  set(QV_PC_ZORREL_REQUIRES "libxml-2.0 odbc odbcinst")
  set(QV_PC_QVAGENT_LIBS "-lstdc++")
  set(QV_PC_QVAGENT_REQUIRES "libcurl libcrypto")
endif()
foreach(pc zorrel qvagent)
  string(TOUPPER ${pc} upper)
  if(BUILD_SHARED_LIBS)
    set(QV_PC_LIBS "")
    set(QV_PC_LIBS_PRIVATE "${QV_PC_${upper}_LIBS}")
    set(QV_PC_REQUIRES_EXTRA "")
    set(QV_PC_REQUIRES_PRIVATE "${QV_PC_${upper}_REQUIRES}")
  else()
    set(QV_PC_LIBS " ${QV_PC_${upper}_LIBS}")
    set(QV_PC_LIBS_PRIVATE "")
    set(QV_PC_REQUIRES_EXTRA " ${QV_PC_${upper}_REQUIRES}")
    set(QV_PC_REQUIRES_PRIVATE "")
  endif()
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
