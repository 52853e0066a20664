# The master lock and the hub's files against participants that die, pause
# or find their files broken, and at the moments where two of them meet.
tavo_gtest(NAME tavo_lock_recovery_test HUB TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lock_recovery_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/lock_moments_test.cpp
  LIBS tavo_core_internal)
add_dependencies(tavo_lock_recovery_test tavo_core_probe tavo-cmd)
