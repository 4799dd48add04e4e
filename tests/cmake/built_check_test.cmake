# cmake -DRDV_REPO=<repo> -DRDV_SCRATCH=<dir> -P built_check_test.cmake
#   The check an install and cpack run first: a file not built yet stops it
#   with the file and the command that builds everything it takes; a tree
#   with every file passes.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${RDV_SCRATCH}")
file(MAKE_DIRECTORY "${RDV_SCRATCH}/build/src/main")
file(WRITE "${RDV_SCRATCH}/build/src/main/rudivedava" "")

function(expect outcome text)
  list(TRANSFORM ARGN PREPEND "${RDV_SCRATCH}/build/")
  execute_process(COMMAND ${CMAKE_COMMAND} "-DRDV_BUILD_DIR=${RDV_SCRATCH}/build" "-DRDV_BUILT=${ARGN}"
                          -P ${RDV_REPO}/cmake/CheckBuilt.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")
  if(outcome STREQUAL "refused" AND rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: the check passed; expected it to refuse with: ${text}")
  elseif(outcome STREQUAL "passes" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: the check refused: ${said}")
  endif()
  set(wanted "${text}")
  if(outcome STREQUAL "refused")
    list(APPEND wanted "cmake --build ${RDV_SCRATCH}/build --target rudivedava_installed")
  endif()
  foreach(w IN LISTS wanted)
    string(FIND "${said}" "${w}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${ARGN}: expected \"${w}\" in: ${said}")
    endif()
  endforeach()
endfunction()

expect(refused "man/rudivedava.1.gz, one of the files it takes, is not built yet, so nothing was copied."
       src/main/rudivedava man/rudivedava.1.gz)
expect(refused "packaging/libduckdb.so and 1 more of the files it takes are not built yet"
       packaging/libduckdb.so src/main/rudivedava completions/bash/rudivedava)
expect(passes "" src/main/rudivedava)
