# The data layer: asset table, PDU channel table and segment, transfers, dump.
add_executable(tavo_data_probe ${CMAKE_CURRENT_LIST_DIR}/data_probe.cpp)
tavo_target_defaults(tavo_data_probe)
target_link_libraries(tavo_data_probe PRIVATE tavo_core_internal)

tavo_gtest(NAME tavo_data_layer_test HUB TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/asset_table_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdu_channel_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pdu_transfer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/master_dump_test.cpp
  LIBS tavo_core_internal)
add_dependencies(tavo_data_layer_test tavo_data_probe)
