# cmake -DRDV_REPO=<repo> -DRDV_SCRATCH=<dir> -P folders_test.cmake
#   The folder check on small trees: a low module left in a high folder and
#   two top folders that include each other are refused with the include
#   that shows it; the same modules in folders of their own layer pass.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${RDV_SCRATCH}")

# tree(<name> <module>:<folder>:<layer>... FILES <path>=<included header>...)
function(tree name)
  cmake_parse_arguments(T "" "" "MODULES;FILES" ${ARGN})
  set(src "${RDV_SCRATCH}/${name}/src")
  set(map "")
  set(modules "")
  foreach(m IN LISTS T_MODULES)
    string(REPLACE ":" ";" parts "${m}")
    list(GET parts 0 mod)
    list(GET parts 1 dir)
    list(GET parts 2 layer)
    list(APPEND modules ${mod})
    file(MAKE_DIRECTORY "${src}/${dir}")
    string(APPEND map "set(RDV_MODULE_${mod}_DIR \"${src}/${dir}\")\nset(RDV_MODULE_${mod}_LAYER \"${layer}\")\n")
  endforeach()
  string(APPEND map "set(RDV_MODULES \"${modules}\")\n")
  file(WRITE "${RDV_SCRATCH}/${name}/map.cmake" "${map}")
  foreach(f IN LISTS T_FILES)
    string(REPLACE "=" ";" parts "${f}")
    list(GET parts 0 path)
    list(GET parts 1 header)
    file(APPEND "${src}/${path}" "#include \"${header}\"\n")
  endforeach()
endfunction()

function(expect name outcome text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DRDV_MAP=${RDV_SCRATCH}/${name}/map.cmake "-DRDV_KNOT_INSIDE=${knot_inside}"
                          -DRDV_SOURCE_ROOT=${RDV_SCRATCH}/${name}/src -P ${RDV_REPO}/cmake/CheckFolders.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")
  if(outcome STREQUAL "refused" AND rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed; expected it to refuse with: ${text}")
  elseif(outcome STREQUAL "passes" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check refused: ${said}")
  endif()
  string(FIND "${said}" "${text}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${name}: expected \"${text}\" in: ${said}")
  endif()
endfunction()

# low: a foundation module inside a folder whose other module is a session one.
tree(low MODULES base:base:foundation high:high:session low:high/low:foundation
     FILES base/a.cpp=high/low/x.hpp high/low/x.hpp=base/b.hpp base/b.hpp=base/c.hpp)
expect(low refused "src/base/a.cpp includes \"high/low/x.hpp\": folder src/high (layer session) stands above folder src/base (layer foundation)")

tree(knot MODULES a:a:device b:b:device
     FILES a/one.cpp=b/two.hpp b/two.hpp=b/three.hpp b/three.cpp=a/four.hpp a/four.hpp=a/one.hpp)
expect(knot refused "the folders a, b include one another in a circle: src/a -> src/b (src/a/one.cpp includes \"b/two.hpp\") src/b -> src/a (src/b/three.cpp includes \"a/four.hpp\")")

tree(apart MODULES base:base:foundation high:high:session low:low:foundation
     FILES base/a.cpp=low/x.hpp low/x.hpp=base/b.hpp high/h.cpp=low/x.hpp)
expect(apart passes "keep their layers and tie no knot")

# inner: two features that reach each other through a shared folder of the
# window tie no knot among the top folders, and one among the window's own.
tree(inner MODULES one:app/features/one:application two:app/features/two:application msg:app/message:application
     FILES app/features/one/v.cpp=app/message/m.hpp app/message/m.hpp=app/features/two/t.hpp
           app/features/two/t.hpp=app/features/two/u.hpp)
expect(inner passes "keep their layers and tie no knot")
set(knot_inside "app;app/features")
expect(inner refused "the folders app/features, app/message include one another in a circle: src/app/features -> src/app/message (src/app/features/one/v.cpp includes \"app/message/m.hpp\") src/app/message -> src/app/features (src/app/message/m.hpp includes \"app/features/two/t.hpp\")")
set(knot_inside "app/features")
expect(inner passes "keep their layers and tie no knot")

# features: two features that include each other.
tree(features MODULES one:app/features/one:application two:app/features/two:application
     FILES app/features/one/a.cpp=app/features/two/b.hpp app/features/two/b.hpp=app/features/one/d.hpp
           app/features/one/d.hpp=app/features/one/e.hpp)
expect(features refused "the folders app/features/one, app/features/two include one another in a circle")
