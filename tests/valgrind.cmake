# Memcheck runs: jupo_add_valgrind_test(name command [args...]) runs the
# command under valgrind and fails on any memory error or definitely lost
# byte (valgrind.supp: what third-party libraries keep to the end).
# Without valgrind, or in a sanitizer build (the two cannot share a
# process), the test is reported as skipped.
include_guard(GLOBAL)

find_program(JUPO_VALGRIND valgrind)
set(JUPO_VALGRIND_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/valgrind.supp)

function(jupo_add_valgrind_test name)
  if(JUPO_VALGRIND AND NOT JUPO_SANITIZE)
    add_test(NAME ${name}
      COMMAND ${JUPO_VALGRIND} --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite
              --track-origins=yes --quiet --suppressions=${JUPO_VALGRIND_SUPPRESSIONS}
              ${ARGN})
    set_tests_properties(${name} PROPERTIES LABELS valgrind TIMEOUT 900)
  else()
    if(JUPO_SANITIZE)
      set(reason "valgrind test skipped: sanitizer build")
    else()
      set(reason "valgrind test skipped: valgrind not found")
    endif()
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "${reason}")
    set_tests_properties(${name} PROPERTIES LABELS valgrind SKIP_REGULAR_EXPRESSION "test skipped")
  endif()
endfunction()
