# Unit tests of the renderer's own half of the render command: geometry and
# camera, the tiled render loop, image files and the scene file. They do
# not load the shader library.
foreach(name test_raycast_geometry test_raycast_render test_image test_scene_file test_progress_bar
             test_atomic_file)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE renderer_raycast GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endforeach()
# The scene file reads profile files of the test data for "intensity" and "format".
target_compile_definitions(test_scene_file PRIVATE JUPO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
