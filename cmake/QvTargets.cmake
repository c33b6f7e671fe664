# Compile settings of the project's own code, kept to its own targets so
# that a project adding this one with add_subdirectory inherits none.
# Warnings are errors only when asked (CI does): a newer compiler may warn
# where ours does not, and that must not break a user's build.
option(QV_WERROR "Treat compiler warnings as errors" OFF)

set(QV_COMPILE_OPTIONS -Wall -Wextra $<$<BOOL:${QV_WERROR}>:-Werror>)
set(QV_LINK_OPTIONS)
set(QV_COMPILE_DEFINITIONS)
if(QV_SANITIZE OR QV_BUILD_FUZZ)
  list(APPEND QV_COMPILE_OPTIONS -fsanitize=address,undefined -fno-omit-frame-pointer
       -fno-sanitize-recover=undefined)
  list(APPEND QV_LINK_OPTIONS -fsanitize=address,undefined)
endif()
if(QV_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QV_BUILD_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  list(APPEND QV_COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 warns falsely that "text" + std::string overlaps (-Wrestrict, a
  # known fault of that release's string inlining at -O2 and above).
  list(APPEND QV_COMPILE_OPTIONS $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
if(WIN32)
  # One self-contained .exe: the C++ runtime and winpthreads linked in.
  list(APPEND QV_LINK_OPTIONS -static -static-libgcc -static-libstdc++)
  # C99 printf formats, Windows 7 and later, the reentrant localtime_r.
  list(APPEND QV_COMPILE_DEFINITIONS __USE_MINGW_ANSI_STDIO=1 _WIN32_WINNT=0x0601
       _POSIX_THREAD_SAFE_FUNCTIONS WIN32_LEAN_AND_MEAN NOMINMAX LIBXML_STATIC)
endif()

# The project's settings on one of its targets, with the source root and the
# public headers on its include path.
function(qv_target_defaults target)
  target_compile_options(${target} PRIVATE ${QV_COMPILE_OPTIONS})
  target_compile_definitions(${target} PRIVATE ${QV_COMPILE_DEFINITIONS})
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "OBJECT_LIBRARY" AND NOT type STREQUAL "STATIC_LIBRARY")
    target_link_options(${target} PRIVATE ${QV_LINK_OPTIONS})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
endfunction()

# qv_library(<name> PUBLIC <deps...> PRIVATE <deps...>)
# The installable library <name> (static, or shared with BUILD_SHARED_LIBS)
# and its alias zorrel::<name>, built from the objects the folders add to
# <name>_objects. The objects are compiled with hidden visibility: a shared
# library exports only the C interface the public headers declare.
# <name>_internal is what the project's own programs, tests and benchmarks
# link: every symbol, and the source root for the private headers. The
# objects are position-independent in a static build too, so that a user can
# link the archive into a shared library of its own.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  set(public_includes
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

  add_library(${name}_objects OBJECT)
  qv_target_defaults(${name}_objects)
  set_target_properties(${name}_objects PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name}_objects PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})

  add_library(${name} $<TARGET_OBJECTS:${name}_objects>)
  add_library(zorrel::${name} ALIAS ${name})
  qv_target_defaults(${name})
  target_include_directories(${name} INTERFACE ${public_includes})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${name})
  if(BUILD_SHARED_LIBS)
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
    add_library(${name}_internal STATIC $<TARGET_OBJECTS:${name}_objects>)
    set(internal_deps ${ARG_PUBLIC} ${ARG_PRIVATE})
    list(TRANSFORM internal_deps REPLACE "^(zorrel|qvagent)$" "\\1_internal")
    target_link_libraries(${name}_internal PUBLIC ${internal_deps})
    target_include_directories(${name}_internal PUBLIC ${public_includes})
  else()
    # The archive is C++ inside: a program linked as C gets the C++ runtime.
    target_link_libraries(${name} INTERFACE "$<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++>")
    add_library(${name}_internal INTERFACE)
    target_link_libraries(${name}_internal INTERFACE ${name})
  endif()
  target_include_directories(${name}_internal INTERFACE ${PROJECT_SOURCE_DIR})
endfunction()
