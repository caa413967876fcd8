# Tests of the shader library, loaded into the stand-in renderer.
add_library(fake_host MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_host.cpp)
target_include_directories(fake_host PRIVATE ${CMAKE_SOURCE_DIR}/host)

jupo_add_test(test_binding ${CMAKE_CURRENT_LIST_DIR}/test_binding.cpp)
target_compile_definitions(test_binding PRIVATE FAKE_HOST_PATH="$<TARGET_FILE:fake_host>")
add_dependencies(test_binding fake_host)

jupo_add_test(test_light_shader ${CMAKE_CURRENT_LIST_DIR}/test_light_shader.cpp)
jupo_add_test(test_scene_setup ${CMAKE_CURRENT_LIST_DIR}/test_scene_setup.cpp)

jupo_add_test(test_render_command ${CMAKE_CURRENT_LIST_DIR}/test_render_command.cpp)
target_compile_definitions(test_render_command PRIVATE LIGHTPROFILE_PATH="$<TARGET_FILE:lightprofile>")
add_dependencies(test_render_command lightprofile)
