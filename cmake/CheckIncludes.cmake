# cmake -DRDV_MAP=<map> -DRDV_SOURCE_ROOT=<src> -P CheckIncludes.cmake
#   Fails when a file of a module includes a project header of a module it
#   does not depend on, or a header under an internal/ folder of another
#   module (internal headers serve their own module only, whatever depends on
#   it). The map comes from rdv_check_layers: every module's folder and the
#   modules it may include. A file belongs to the module with the deepest
#   folder holding it; files of no module are not checked.
cmake_minimum_required(VERSION 3.25)
if(NOT RDV_MAP OR NOT RDV_SOURCE_ROOT)
  message(FATAL_ERROR "usage: cmake -DRDV_MAP=<map> -DRDV_SOURCE_ROOT=<src> -P CheckIncludes.cmake")
endif()
include(${RDV_MAP})
include(${CMAKE_CURRENT_LIST_DIR}/ProjectIncludes.cmake)
get_filename_component(root "${RDV_SOURCE_ROOT}" REALPATH)

# The module owning a path: the one whose folder is the longest prefix.
function(owner_of path out)
  set(best "")
  set(best_length 0)
  foreach(m IN LISTS RDV_MODULES)
    set(dir "${RDV_MODULE_${m}_DIR}")
    string(LENGTH "${dir}" length)
    if(length GREATER best_length)
      string(FIND "${path}/" "${dir}/" at)
      if(at EQUAL 0)
        set(best ${m})
        set(best_length ${length})
      endif()
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false
  "${root}/*.hpp" "${root}/*.h" "${root}/*.cpp" "${root}/*.cc" "${root}/*.c")
list(SORT files)
set(problems "")
set(checked 0)
foreach(file IN LISTS files)
  owner_of("${file}" module)
  if(NOT module)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  rdv_project_includes("${file}" "${root}" names headers)
  foreach(name header IN ZIP_LISTS names headers)
    owner_of("${header}" target)
    if(NOT target OR target STREQUAL module)
      continue()
    endif()
    file(RELATIVE_PATH inside "${RDV_MODULE_${target}_DIR}" "${header}")
    if(inside MATCHES "(^|/)internal/")
      file(RELATIVE_PATH shown "${root}/.." "${file}")
      string(APPEND problems "\n  ${shown} includes \"${name}\", an internal header of module '${target}', "
        "which only files of module '${target}' may include")
    elseif(NOT target IN_LIST RDV_MODULE_${module}_ALLOWED)
      file(RELATIVE_PATH shown "${root}/.." "${file}")
      string(APPEND problems "\n  ${shown} includes \"${name}\" of module '${target}' "
        "(layer ${RDV_MODULE_${target}_LAYER}), which module '${module}' "
        "(layer ${RDV_MODULE_${module}_LAYER}) does not depend on")
    endif()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "Includes outside the declared dependencies:${problems}\n"
    "Add the module to DEPS or PRIVATE_DEPS in the including module's rdv_module call "
    "(if its layer allows), or drop the include; for an internal header, use the module's "
    "public headers or move what is needed out of internal/.")
endif()
message(STATUS "Includes of ${checked} files stay within their modules' dependencies")
