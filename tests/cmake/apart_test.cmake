# cmake -DRDV_MAP=<map> -DRDV_LOWER=<module> -DRDV_UPPER=<module> -P apart_test.cmake
#   Fails when module LOWER may include UPPER's headers or link it: directly,
#   through its dependencies, or through a module it uses that reaches UPPER
#   privately. Both are on one layer, so the layer rule alone allows it.
cmake_minimum_required(VERSION 3.25)
if(NOT RDV_MAP OR NOT RDV_LOWER OR NOT RDV_UPPER)
  message(FATAL_ERROR "usage: cmake -DRDV_MAP=<map> -DRDV_LOWER=<module> -DRDV_UPPER=<module> -P apart_test.cmake")
endif()
include(${RDV_MAP})
foreach(m IN ITEMS ${RDV_LOWER} ${RDV_UPPER})
  if(NOT DEFINED RDV_MODULE_${m}_ALLOWED)
    message(FATAL_ERROR "no module '${m}' in ${RDV_MAP}")
  endif()
endforeach()
set(problems "")
foreach(m IN LISTS RDV_MODULE_${RDV_LOWER}_ALLOWED)
  if(m STREQUAL RDV_LOWER)
    continue()
  elseif(m STREQUAL RDV_UPPER)
    string(APPEND problems "\n  module '${RDV_LOWER}' depends on module '${RDV_UPPER}'")
  elseif(RDV_UPPER IN_LIST RDV_MODULE_${m}_ALLOWED)
    string(APPEND problems "\n  module '${RDV_LOWER}' uses module '${m}', which depends on module '${RDV_UPPER}'")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "Module '${RDV_LOWER}' must stand below module '${RDV_UPPER}':${problems}\n"
    "Move what '${RDV_LOWER}' needs of it to a module below both, or drop the dependency.")
endif()
