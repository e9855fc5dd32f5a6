# The second process of the desktop walk test.
add_executable(window_walk_peer ${CMAKE_CURRENT_LIST_DIR}/window_walk/peer.cpp)
target_link_libraries(window_walk_peer PRIVATE platform)
set_target_properties(window_walk_peer PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  BUILD_RPATH "${QEL_APP_DIR}")
add_dependencies(test_platform window_walk_peer)
target_compile_definitions(test_platform PRIVATE QEL_WINDOW_WALK_PEER="$<TARGET_FILE:window_walk_peer>")
