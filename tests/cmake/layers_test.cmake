# Configures small projects built on cmake/RudivedavaModule.cmake and runs
# cmake/CheckIncludes.cmake on their trees; fails with what went wrong.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${RDV_SCRATCH})

# A project whose modules are given as "name|layer|deps|private deps" and
# whose files are given as "path|content" pairs.
function(make_project dir)
  cmake_parse_arguments(P "" "" "MODULES;FILES" ${ARGN})
  set(lists "cmake_minimum_required(VERSION 3.25)\nproject(layers LANGUAGES CXX)\n"
    "include(${RDV_REPO}/cmake/RudivedavaModule.cmake)\n")
  foreach(spec IN LISTS P_MODULES)
    string(REPLACE "|" ";" parts "${spec}")
    list(GET parts 0 name)
    list(GET parts 1 layer)
    list(GET parts 2 deps)
    list(GET parts 3 private)
    string(REPLACE "," " " deps "${deps}")
    string(REPLACE "," " " private "${private}")
    file(WRITE ${dir}/src/${name}/${name}.cpp "int ${name}_symbol() { return 0; }\n")
    file(WRITE ${dir}/src/${name}/CMakeLists.txt
      "rdv_module(NAME ${name} ${layer} SOURCES ${name}.cpp DEPS ${deps} PRIVATE_DEPS ${private})\n")
    string(APPEND lists "add_subdirectory(src/${name})\n")
  endforeach()
  string(APPEND lists "rdv_check_layers(MAP \${CMAKE_BINARY_DIR}/modules.cmake)\n")
  file(WRITE ${dir}/CMakeLists.txt ${lists})
  foreach(spec IN LISTS P_FILES)
    string(REPLACE "|" ";" parts "${spec}")
    list(GET parts 0 path)
    list(GET parts 1 content)
    file(WRITE ${dir}/src/${path} "${content}\n")
  endforeach()
endfunction()

function(configure dir result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build -G ${RDV_GENERATOR}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

# Messages wrap at word boundaries; compare with runs of white space as one.
function(expect_text output wanted what)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
  string(FIND "${flat}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: expected to find\n  ${wanted}\nin:\n${output}")
  endif()
endfunction()

# Cases are "name|modules|message", modules "+"-separated, their fields ",".
# Refused at configure: an upward dependency, public or private, and a
# module without a layer or with an unknown one. Each names what is wrong.
set(refusals
  "upward|high,LAYER device,,+low,LAYER foundation,rudivedava_high,|module 'low' (layer foundation) depends on module 'high' (layer device)"
  "private|high,LAYER capture,,+low,LAYER image,,rudivedava_high|module 'low' (layer image) depends on module 'high' (layer capture)"
  "unlayered|bare,,,|Module 'bare' declares no layer"
  "unknown|odd,LAYER middle,,|Module 'odd' declares the unknown layer 'middle'")
foreach(case IN LISTS refusals)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 modules)
  list(GET parts 2 wanted)
  string(REPLACE "," "|" modules "${modules}")
  string(REPLACE "+" ";" modules "${modules}")
  make_project(${RDV_SCRATCH}/${name} MODULES ${modules})
  configure(${RDV_SCRATCH}/${name} rc out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${name}: configure succeeded where it should refuse:\n${out}")
  endif()
  expect_text("${out}" "${wanted}" ${name})
endforeach()

# Accepted: dependencies within a layer and downward. b sees c through its
# public dependency, so a (which depends on b) may include c; b's private
# dependency d stays hidden from a, and so does b's internal header, which
# b's own files include.
set(tree ${RDV_SCRATCH}/tree)
make_project(${tree}
  MODULES "c|LAYER foundation||" "d|LAYER foundation||" "b|LAYER platform|rudivedava_c|rudivedava_d"
          "a|LAYER image||rudivedava_b" "e|LAYER image|rudivedava_a|"
  FILES "a/a.hpp|#include \"b/b.hpp\"\n#include \"c/c.hpp\"\n#include \"a/local.hpp\"\n#include <vector>"
        "a/local.hpp|#include \"d/d.hpp\"\n#include \"nowhere/missing.hpp\""
        "a/inner/more.hpp|#include \"../local.hpp\""
        "a/peek.hpp|#include \"b/internal/detail.hpp\""
        "b/b.hpp|#include \"c/c.hpp\"\n#include \"d/d.hpp\"\n#include \"b/internal/detail.hpp\""
        "b/internal/detail.hpp|#include \"../b.hpp\"" "b/inner.hpp|#include \"internal/detail.hpp\""
        "c/c.hpp|" "d/d.hpp|")
configure(${tree} rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tree: configure refused dependencies within and down the layers:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DRDV_MAP=${tree}/build/modules.cmake -DRDV_SOURCE_ROOT=${tree}/src
    -P ${RDV_REPO}/cmake/CheckIncludes.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(out "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "tree: the include check passed an include of a hidden module:\n${out}")
endif()
expect_text("${out}" "src/a/local.hpp includes \"d/d.hpp\" of module 'd' (layer foundation), which module 'a' (layer image) does not depend on" tree)
expect_text("${out}" "src/a/peek.hpp includes \"b/internal/detail.hpp\", an internal header of module 'b', which only files of module 'b' may include" tree)
foreach(allowed "a/a.hpp" "b/b.hpp" "inner/more.hpp" "missing.hpp" "src/b/")
  string(FIND "${out}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "tree: the include check reported an allowed include (${allowed}):\n${out}")
  endif()
endforeach()

# With the hidden includes gone the same tree passes.
file(WRITE ${tree}/src/a/local.hpp "#include \"c/c.hpp\"\n")
file(REMOVE ${tree}/src/a/peek.hpp)
execute_process(COMMAND ${CMAKE_COMMAND} -DRDV_MAP=${tree}/build/modules.cmake -DRDV_SOURCE_ROOT=${tree}/src
    -P ${RDV_REPO}/cmake/CheckIncludes.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tree: the include check refused allowed includes:\n${out}${err}")
endif()
