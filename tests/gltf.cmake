# Triangle geometry and glTF scenes.
foreach(name test_triangle_geometry test_gltf_scene)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE renderer_raycast GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endforeach()
target_compile_definitions(test_gltf_scene PRIVATE JUPO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# Rendering glTF scenes through the command, checked against the inverse-square law.
jupo_add_test(test_gltf_render ${CMAKE_CURRENT_LIST_DIR}/test_gltf_render.cpp)
target_compile_definitions(test_gltf_render PRIVATE LIGHTPROFILE_PATH="$<TARGET_FILE:lightprofile>")
target_link_libraries(test_gltf_render PRIVATE renderer_raycast)
add_dependencies(test_gltf_render lightprofile)

# The Khronos validator on every glTF file shipped or written (see validate_gltf.cmake).
find_program(JUPO_NODE node)
find_package(Python3 COMPONENTS Interpreter)
if(JUPO_NODE AND Python3_Interpreter_FOUND)
  add_test(NAME GltfValidator.ZeroErrorsOnEveryFile
           COMMAND ${CMAKE_COMMAND} -DNODE=${JUPO_NODE} -DPYTHON=${Python3_EXECUTABLE} -DSOURCE=${CMAKE_SOURCE_DIR}
                   "-DTESTS=$<TARGET_FILE:test_gltf_scene>|$<TARGET_FILE:test_gltf_render>" -DWORK=${CMAKE_CURRENT_BINARY_DIR}/gltf_validator_work
                   -P ${CMAKE_CURRENT_LIST_DIR}/validate_gltf.cmake)
  set_tests_properties(GltfValidator.ZeroErrorsOnEveryFile PROPERTIES
                       PASS_REGULAR_EXPRESSION "GLTF VALIDATION PASSED" SKIP_REGULAR_EXPRESSION "is not installed")
endif()
