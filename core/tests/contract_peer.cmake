# A participant that knows the hub only by its files' byte layout, beside our
# own programs; the master runs in the test process or in the peer.
add_executable(tavo_contract_peer ${CMAKE_CURRENT_LIST_DIR}/contract_peer.cpp)
tavo_target_defaults(tavo_contract_peer)
target_link_libraries(tavo_contract_peer PRIVATE tavo_core_internal)

tavo_gtest(NAME tavo_contract_peer_test HUB TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/contract_peer_test.cpp
  LIBS tavo_core_internal)
add_dependencies(tavo_contract_peer_test tavo_contract_peer tavo_core_probe)
