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

# Header-only dependencies. A mingw build must not see /usr/include as a whole
# (it breaks the C library headers), so it gets a directory of links to just
# the two libraries.
if(TAVO_WINDOWS)
  set(TAVO_SYSINC ${CMAKE_BINARY_DIR}/sysinc)
  file(MAKE_DIRECTORY ${TAVO_SYSINC})
  foreach(lib nlohmann glm)
    if(NOT EXISTS ${TAVO_SYSINC}/${lib})
      file(CREATE_LINK /usr/include/${lib} ${TAVO_SYSINC}/${lib} SYMBOLIC)
    endif()
  endforeach()
  add_library(tavo_thirdparty INTERFACE)
  target_include_directories(tavo_thirdparty SYSTEM INTERFACE ${TAVO_SYSINC})
  target_compile_definitions(tavo_thirdparty INTERFACE __USE_MINGW_ANSI_STDIO=1 WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 UNICODE _UNICODE)
else()
  add_library(tavo_thirdparty INTERFACE)
  find_package(nlohmann_json 3.10 QUIET)
  if(nlohmann_json_FOUND)
    target_link_libraries(tavo_thirdparty INTERFACE nlohmann_json::nlohmann_json)
  endif()
endif()

find_package(Threads REQUIRED)

# tavo_target_defaults(target): our warnings and the common dependencies.
function(tavo_target_defaults target)
  target_compile_options(${target} PRIVATE ${TAVO_WARNINGS})
  target_link_libraries(${target} PRIVATE tavo_thirdparty)
endfunction()

macro(tavo_add_googletest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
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
