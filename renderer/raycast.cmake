# Geometry, camera, tiled ray casting, images and the scene file of the
# render command: independent of the shader library.
add_library(renderer_raycast STATIC
  ${CMAKE_CURRENT_LIST_DIR}/images/atomic_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tracing/geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/images/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/images/isolux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/images/progress_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tracing/raycast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tracing/transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenes/scene_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenes/profile_intensity.cpp
)
target_include_directories(renderer_raycast PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/host)
find_package(OpenEXR 3 REQUIRED)
target_link_libraries(renderer_raycast PUBLIC
  nlohmann_json::nlohmann_json PNG::PNG PkgConfig::CAIRO OpenEXR::OpenEXR Threads::Threads)
target_link_libraries(renderer_raycast PUBLIC renderer_error)
# A setup entry's "intensity" and "format" are checked against its profile file.
target_link_libraries(renderer_raycast PUBLIC renderer_profiles)
