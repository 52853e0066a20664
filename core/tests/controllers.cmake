# The hub controllers: event delivery, asset controller, entry functions,
# simulation event controller, master controller and world clock.
add_executable(tavo_hub_probe ${CMAKE_CURRENT_LIST_DIR}/hub_probe.cpp)
tavo_target_defaults(tavo_hub_probe)
target_link_libraries(tavo_hub_probe PRIVATE tavo_core_internal)

tavo_gtest(NAME tavo_core_controllers_test HUB TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_machine_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/timeout_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/world_clock_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/event_delivery_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/entry_functions_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/hub_cycle_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/channel_resolution_test.cpp
  LIBS tavo_core_internal)
add_dependencies(tavo_core_controllers_test tavo_hub_probe)

# The samples with a misspelt robot name: how the asset controller maps a
# pair that nobody declared, seen from the real programs.
if(NOT TAVO_ONLY OR "examples" IN_LIST TAVO_ONLY)
  tavo_gtest(NAME tavo_misspelt_robot_test HUB TIMEOUT 180
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/misspelt_robot_test.cpp
    LIBS tavo_core_internal)
  add_dependencies(tavo_misspelt_robot_test tavo_hub_probe torvik partaker)
endif()
