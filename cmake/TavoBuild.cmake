# Shared build settings and helpers for every tavo target.

if(WIN32)
  set(TAVO_WINDOWS ON)
else()
  set(TAVO_WINDOWS OFF)
endif()

# Warnings for our own code only (third-party targets don't get them).
set(TAVO_WARNINGS -Wall -Wextra)

if(TAVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,alignment -fno-sanitize-recover=undefined,alignment -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,alignment)
endif()
if(TAVO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# tavo_require_path(var file what package): stops the configure step at once,
# naming the Debian package, when a dependency is missing, rather than leaving
# it to a compile error deep in the build.
function(tavo_require_path var file what package)
  find_path(${var} ${file} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${var})
    message(FATAL_ERROR "${what} not found (${file}): install the Debian package ${package}, "
                        "or run scripts/install-deps.sh")
  endif()
endfunction()

# Header-only dependencies. A mingw build must not see /usr/include as a whole
# (it breaks the C library headers), so it gets a directory of links to just
# the two libraries.
tavo_require_path(TAVO_NLOHMANN_JSON_DIR nlohmann/json.hpp "nlohmann-json" nlohmann-json3-dev)
tavo_require_path(TAVO_GLM_DIR glm/glm.hpp "GLM" libglm-dev)
add_library(tavo_thirdparty INTERFACE)
if(TAVO_WINDOWS)
  set(TAVO_SYSINC ${CMAKE_BINARY_DIR}/sysinc)
  file(MAKE_DIRECTORY ${TAVO_SYSINC})
  foreach(lib nlohmann glm)
    if(NOT EXISTS ${TAVO_SYSINC}/${lib})
      file(CREATE_LINK /usr/include/${lib} ${TAVO_SYSINC}/${lib} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(tavo_thirdparty SYSTEM INTERFACE ${TAVO_SYSINC})
  target_compile_definitions(tavo_thirdparty INTERFACE __USE_MINGW_ANSI_STDIO=1 WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 UNICODE _UNICODE)
else()
  target_include_directories(tavo_thirdparty SYSTEM INTERFACE ${TAVO_NLOHMANN_JSON_DIR} ${TAVO_GLM_DIR})
endif()

find_package(Threads REQUIRED)

# tavo_target_defaults(target): our warnings and the common dependencies.
function(tavo_target_defaults target)
  target_compile_options(${target} PRIVATE ${TAVO_WARNINGS})
  target_link_libraries(${target} PRIVATE tavo_thirdparty)
endfunction()

# GoogleTest and GoogleMock are built from source with the project's own
# compiler, the cross compiler included, so the Windows tests link a matching
# library.
set(TAVO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest and GoogleMock sources")
macro(tavo_add_googletest)
  if(NOT EXISTS ${TAVO_GTEST_SOURCE}/CMakeLists.txt OR
     NOT EXISTS ${TAVO_GTEST_SOURCE}/googlemock/include/gmock/gmock.h)
    message(FATAL_ERROR "GoogleTest/GoogleMock sources not found in ${TAVO_GTEST_SOURCE}: install "
                        "the Debian package googletest (scripts/install-deps.sh), set TAVO_GTEST_SOURCE, "
                        "or configure with -DTAVO_BUILD_TESTS=OFF")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${TAVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
endmacro()

# tavo_gtest(NAME name SOURCES ... [LIBS ...] [HUB] [TIMEOUT seconds])
# One test executable; every case becomes its own CTest test. HUB marks
# tests that start hub processes: they share one resource lock so that
# spinning masters never compete for the machine's cores.
function(tavo_gtest)
  cmake_parse_arguments(T "HUB" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  tavo_target_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tavo_testkit GTest::gmock GTest::gtest_main Threads::Threads)
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_HUB)
    list(APPEND props RESOURCE_LOCK tavo_hub)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props})
endfunction()
