# Tests of the shader library, loaded into the stand-in renderer.
add_library(fake_host MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_host.cpp)
target_include_directories(fake_host PRIVATE ${CMAKE_SOURCE_DIR}/host)

jupo_add_test(test_binding ${CMAKE_CURRENT_LIST_DIR}/test_binding.cpp)
target_compile_definitions(test_binding PRIVATE FAKE_HOST_PATH="$<TARGET_FILE:fake_host>")
add_dependencies(test_binding fake_host)

# A host module between the library and the renderer that records every
# call with its arguments.
add_library(spy_host MODULE ${CMAKE_CURRENT_LIST_DIR}/spy_host.cpp)
target_include_directories(spy_host PRIVATE ${CMAKE_SOURCE_DIR}/host)
target_link_libraries(spy_host PRIVATE ${CMAKE_DL_LIBS})

jupo_add_test(test_light_shader ${CMAKE_CURRENT_LIST_DIR}/test_light_shader.cpp)
jupo_add_test(test_scene_setup ${CMAKE_CURRENT_LIST_DIR}/test_scene_setup.cpp)
foreach(program test_light_shader test_scene_setup)
  target_compile_definitions(${program} PRIVATE SPY_HOST_PATH="$<TARGET_FILE:spy_host>")
  add_dependencies(${program} spy_host)
endforeach()
jupo_add_test(test_session ${CMAKE_CURRENT_LIST_DIR}/test_session.cpp)

jupo_add_test(test_render_command ${CMAKE_CURRENT_LIST_DIR}/test_render_command.cpp)
target_compile_definitions(test_render_command PRIVATE LIGHTPROFILE_PATH="$<TARGET_FILE:lightprofile>")
add_dependencies(test_render_command lightprofile)

add_test(NAME library_exports_exactly_its_entries
         COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:jupo_lightprofile> -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)

# The main job under memcheck: no memory error, no definitely lost byte.
include(${CMAKE_CURRENT_LIST_DIR}/valgrind.cmake)
jupo_add_valgrind_test(valgrind_lightprofile_render $<TARGET_FILE:lightprofile> render
  ${CMAKE_SOURCE_DIR}/scenes/demo.json -o ${CMAKE_BINARY_DIR}/valgrind_demo.png --quiet --threads 2)

# The command's lines, exit statuses and interrupts, run as a user runs it.
jupo_add_test(test_command_line ${CMAKE_CURRENT_LIST_DIR}/test_command_line.cpp)
target_compile_definitions(test_command_line PRIVATE LIGHTPROFILE_PATH="$<TARGET_FILE:lightprofile>")
add_dependencies(test_command_line lightprofile)

add_test(NAME install_layout
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                 -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_LIST_DIR}/check_install.cmake)
target_compile_definitions(test_command_line PRIVATE FAKE_HOST_PATH="$<TARGET_FILE:fake_host>")
add_dependencies(test_command_line fake_host)
