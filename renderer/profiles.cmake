# Photometric files (IES LM-63, EULUMDAT) and the sampled table behind mi_lightprofile_sample.
add_library(renderer_profiles STATIC
  ${CMAKE_CURRENT_LIST_DIR}/photometry/datasheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photometry/photometric_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photometry/profile_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photometry/profile_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photometry/profile_cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photometry/profile_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photometry/text_cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photometry/ies_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photometry/eulumdat_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photometry/eulumdat_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photometry/ies_writer.cpp
)
target_include_directories(renderer_profiles PUBLIC ${CMAKE_SOURCE_DIR})
set_target_properties(renderer_profiles PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(renderer_profiles PUBLIC renderer_error Threads::Threads)
