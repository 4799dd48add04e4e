# cmake -DRDV_CXX=<compiler> -DRDV_SOURCE_ROOT=<src> -DRDV_FIXTURE=<file> [-DRDV_CASES=<cases>] -P compile_check.cmake
#   The fixture compiles as it stands; with each case's define it must not,
#   and the refusal must carry the case's words (and name what it names), so
#   that a fixture broken some other way does not pass. A case is
#   "DEFINE|words|name", cases are separated by commas; by default those of
#   the exhaustive match: one alternative left out, or hidden behind a
#   catch-all branch.
cmake_minimum_required(VERSION 3.25)
if(NOT RDV_CXX OR NOT RDV_SOURCE_ROOT OR NOT RDV_FIXTURE)
  message(FATAL_ERROR "usage: cmake -DRDV_CXX=<compiler> -DRDV_SOURCE_ROOT=<src> -DRDV_FIXTURE=<file> -P compile_check.cmake")
endif()
if(NOT RDV_CASES)
  set(RDV_CASES "RDV_LEAVE_ONE_OUT|has no branch|ShowAbout,RDV_CATCH_ALL|takes any alternative|")
endif()
string(REPLACE "," ";" cases "complete||,${RDV_CASES}")
set(problems "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 define)
  list(GET parts 1 expected)
  list(GET parts 2 names)
  set(flags "")
  if(NOT define STREQUAL "complete")
    set(flags "-D${define}")
  endif()
  execute_process(
    COMMAND ${RDV_CXX} -std=c++23 -fsyntax-only -I${RDV_SOURCE_ROOT} ${flags} ${RDV_FIXTURE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(define STREQUAL "complete")
    if(NOT status EQUAL 0)
      string(APPEND problems "\n  the fixture as it stands does not compile:\n${err}")
    endif()
  elseif(status EQUAL 0)
    string(APPEND problems "\n  with ${define} the fixture compiles; it must be refused")
  elseif(NOT err MATCHES "${expected}")
    string(APPEND problems "\n  with ${define} the compiler refuses, but not with \"${expected}\":\n${err}")
  elseif(names AND NOT err MATCHES "${names}")
    string(APPEND problems "\n  with ${define} the refusal does not name ${names}:\n${err}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "The compile check of ${RDV_FIXTURE} failed:${problems}")
endif()
