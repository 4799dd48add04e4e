# cmake -DRDV_CXX=<compiler> -DRDV_SOURCE_ROOT=<src> -DRDV_FIXTURE=<file> -P route_check.cmake
#   An update whose events all have a handler compiles; one with an event
#   the window's table does not take must not, and the refusal must be the
#   router's own, naming the event.
cmake_minimum_required(VERSION 3.25)
if(NOT RDV_CXX OR NOT RDV_SOURCE_ROOT OR NOT RDV_FIXTURE)
  message(FATAL_ERROR "usage: cmake -DRDV_CXX=<compiler> -DRDV_SOURCE_ROOT=<src> -DRDV_FIXTURE=<file> -P route_check.cmake")
endif()
set(problems "")
foreach(define IN ITEMS "complete" "RDV_LEAVE_ONE_OUT")
  set(flags "")
  if(NOT define STREQUAL "complete")
    set(flags "-D${define}")
  endif()
  execute_process(
    COMMAND ${RDV_CXX} -std=c++23 -fsyntax-only -I${RDV_SOURCE_ROOT} ${flags} ${RDV_FIXTURE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(define STREQUAL "complete")
    if(NOT status EQUAL 0)
      string(APPEND problems "\n  the update with every handler does not compile:\n${err}")
    endif()
  elseif(status EQUAL 0)
    string(APPEND problems "\n  with ${define} the update compiles; it must be refused")
  elseif(NOT err MATCHES "has no handler in the window's table")
    string(APPEND problems "\n  with ${define} the compiler refuses, but not as the router:\n${err}")
  elseif(NOT err MATCHES "Taken")
    string(APPEND problems "\n  with ${define} the refusal does not name the event:\n${err}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "The event routing check failed:${problems}")
endif()
