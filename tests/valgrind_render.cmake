# Renders a scene under valgrind memcheck; the image goes to the scratch
# folder OUT, which is removed, also on failure. With SIZE (e.g. 64x40), a copy
# of the scene at that image size is rendered instead, its profile paths
# made absolute so that they still find the scene's files.
#   cmake "-DVALGRIND=valgrind|options..." -DLIGHTPROFILE=<program> -DSCENE=<scene.json>
#         -DOUT=<scratch folder> [-DSIZE=WxH] -P valgrind_render.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" valgrind "${VALGRIND}")
set(out ${OUT})
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})

set(scene ${SCENE})
if(SIZE)
  if(NOT SIZE MATCHES "^([0-9]+)x([0-9]+)$")
    message(FATAL_ERROR "SIZE must be WIDTHxHEIGHT, found ${SIZE}")
  endif()
  set(width ${CMAKE_MATCH_1})
  set(height ${CMAKE_MATCH_2})
  get_filename_component(folder ${SCENE} DIRECTORY)
  file(READ ${SCENE} json)
  string(JSON json SET "${json}" image width ${width})
  string(JSON json SET "${json}" image height ${height})
  string(JSON runs ERROR_VARIABLE no_setup LENGTH "${json}" setup)
  if(NOT no_setup AND runs GREATER 0)
    math(EXPR last "${runs} - 1")
    foreach(i RANGE ${last})
      string(JSON file ERROR_VARIABLE no_file GET "${json}" setup ${i} file)
      if(NOT no_file AND NOT IS_ABSOLUTE "${file}")
        string(JSON json SET "${json}" setup ${i} file "\"${folder}/${file}\"")
      endif()
    endforeach()
  endif()
  set(scene ${out}/scene.json)
  file(WRITE ${scene} "${json}")
endif()

execute_process(COMMAND ${valgrind} ${LIGHTPROFILE} render ${scene} -o ${out}/image.png --quiet --threads 2
                RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${out})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lightprofile render under valgrind: exit ${rc}")
endif()
