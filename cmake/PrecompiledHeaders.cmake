# Precompiled headers. Most objects of the tree are small, but each reads the
# standard library and nlohmann json again (and each test GoogleTest), which
# is a second or more of every compile; the window's own files each read the
# window's record, several seconds more. A compile reads them from a
# precompiled header instead.
#
# Most targets have one or two sources, so a header of their own would cost
# more than it saves: every module, test and benchmark takes the shared
# header of its kind from a small target made only for it (REUSE_FROM). A
# precompiled header serves only compiles whose flags match the ones it was
# made with (position-independent code, debug information, the macros the
# headers read), so there is one for each kind of target: modules, tests and
# benchmarks, and the tests and benchmarks that link Qt (which asks for
# -fPIC). A target that changes such a flag fails with "created and used with
# different settings" or "not used because ... is defined": set its RDV_PCH
# property to OFF. A target whose sources nearly all include one heavy header
# of its own names it with rdv_precompile_own(<target> <header>...) and gets a
# header of its own; a source of it that does not include that header sets
# SKIP_PRECOMPILE_HEADERS. Every file still includes what it uses: the tree
# builds without precompiled headers too.
#
# -DRDV_PCH=ON turns them on (see CMakeLists.txt for why not always).

set(RDV_PCH_COMMON
  <array> <cstddef> <cstdint> <functional> <memory> <optional> <string> <string_view> <tuple>
  <utility> <variant> <vector> <nlohmann/json.hpp>)
set(RDV_PCH_TEST ${RDV_PCH_COMMON} <gtest/gtest.h>)

# rdv_precompile(<target> <kind>): records a module, test or benchmark for
# rdv_precompile_headers, which runs once every target and its links are known.
function(rdv_precompile target kind)
  set_property(GLOBAL APPEND PROPERTY RDV_PCH_TARGETS ${target})
  set_target_properties(${target} PROPERTIES RDV_PCH_KIND ${kind})
endfunction()

# rdv_precompile_own(<target> <header>...): the target's own precompiled
# header, the shared one's headers and the given ones (found on its include
# path), for a target with many sources that include them.
function(rdv_precompile_own target)
  set_target_properties(${target} PROPERTIES RDV_PCH_OWN "${ARGN}")
endfunction()

# Whether a target links Qt, directly or through the libraries it links.
function(_rdv_links_qt target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "^Qt6::")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(imported ${t} IMPORTED)
    get_target_property(type ${t} TYPE)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} LINK_LIBRARIES)
      if(links)
        list(APPEND queue ${links})
      endif()
    endif()
    get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# The target that makes the shared precompiled header of one kind: built
# like the targets that use it, so that its flags are theirs.
function(_rdv_pch_donor kind qt out)
  set(donor rdv_pch_${kind})
  if(qt)
    string(APPEND donor _qt)
  endif()
  if(NOT TARGET ${donor})
    set(stub ${CMAKE_BINARY_DIR}/pch/${donor}.cpp)
    if(kind STREQUAL "module")
      file(CONFIGURE OUTPUT ${stub} CONTENT "// Makes the modules' precompiled header.\n")
      add_library(${donor} STATIC EXCLUDE_FROM_ALL ${stub})
      target_precompile_headers(${donor} PRIVATE ${RDV_PCH_COMMON})
    else()
      file(CONFIGURE OUTPUT ${stub} CONTENT "// Makes the ${kind}s' precompiled header.\nint main() { return 0; }\n")
      add_executable(${donor} EXCLUDE_FROM_ALL ${stub})
      _rdv_fast_link(${donor})
      if(kind STREQUAL "test")
        target_link_libraries(${donor} PRIVATE GTest::gtest)
        target_precompile_headers(${donor} PRIVATE ${RDV_PCH_TEST})
      else()
        target_precompile_headers(${donor} PRIVATE ${RDV_PCH_COMMON})
      endif()
    endif()
    if(qt)
      target_link_libraries(${donor} PRIVATE Qt6::Core)
    endif()
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

# rdv_precompile_headers(): called once every target is declared.
function(rdv_precompile_headers)
  if(NOT RDV_PCH)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY RDV_PCH_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(enabled ${target} RDV_PCH)
    if(enabled STREQUAL "OFF" OR enabled STREQUAL "FALSE")
      continue()
    endif()
    get_target_property(kind ${target} RDV_PCH_KIND)
    get_target_property(own ${target} RDV_PCH_OWN)
    if(own)
      if(kind STREQUAL "test")
        set(headers ${RDV_PCH_TEST})
      else()
        set(headers ${RDV_PCH_COMMON})
      endif()
      foreach(header IN LISTS own)
        list(APPEND headers "\"${header}\"")
      endforeach()
      target_precompile_headers(${target} PRIVATE ${headers})
      continue()
    endif()
    set(qt FALSE)
    if(NOT kind STREQUAL "module")
      _rdv_links_qt(${target} qt)
    endif()
    _rdv_pch_donor(${kind} ${qt} donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endforeach()
endfunction()
