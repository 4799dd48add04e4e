# Layers, lowest first. A module may depend on modules of its own layer or
# of a layer below; the configure step refuses one that points upward.
#   foundation   text, JSON, errors, outbound HTTP, and the camera vocabulary
#                (identities, frames, profiles) that every layer speaks
#   platform     the host: processes, private state files, mounts, power
#   image        pixel formats, conversion, JPEG and its hardware helpers
#   device       GenICam, cameras and their transports, FFmpeg sources
#   capture      storage, naming, destinations, setups, recording
#   engine, session, application   the capture engine, the session runtime
#                and its access, and the command line and workbench on top
set(RDV_LAYERS foundation platform image device capture engine session application)
set(RDV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# rdv_module(NAME <module> LAYER <layer> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   One static library per module, named rudivedava_<module>, with the
#   source root on its include path. <module> uses "_" for nested folders
#   (storage_namespace for src/storage/namespace).
function(rdv_module)
  cmake_parse_arguments(M "" "NAME;LAYER" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT M_LAYER)
    message(FATAL_ERROR "Module '${M_NAME}' declares no layer: add LAYER <one of ${RDV_LAYERS}> to its rdv_module call.")
  endif()
  list(FIND RDV_LAYERS "${M_LAYER}" rank)
  if(rank EQUAL -1)
    message(FATAL_ERROR "Module '${M_NAME}' declares the unknown layer '${M_LAYER}': use one of ${RDV_LAYERS}.")
  endif()
  set(target rudivedava_${M_NAME})
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  set_target_properties(${target} PROPERTIES
    RDV_MODULE "${M_NAME}"
    RDV_LAYER "${M_LAYER}"
    RDV_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
    RDV_DEPS "${M_DEPS}"
    RDV_PRIVATE_DEPS "${M_PRIVATE_DEPS}")
  set_property(GLOBAL APPEND PROPERTY RDV_MODULES ${M_NAME})
endfunction()

# The module names among a list of link items (other libraries are skipped).
function(_rdv_modules_of out)
  set(found "")
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^rudivedava_(.+)$" AND TARGET ${item})
      get_target_property(name ${item} RDV_MODULE)
      if(name)
        list(APPEND found ${name})
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# rdv_check_layers([MAP <file>]): called once every module is declared.
#   Refuses any dependency that points to a higher layer, naming both modules
#   and layers. With MAP, writes for every module its folder and the modules
#   whose headers it may include (itself, its DEPS and PRIVATE_DEPS, and
#   their DEPS transitively, as CMake propagates usage requirements), for
#   cmake/CheckIncludes.cmake.
function(rdv_check_layers)
  cmake_parse_arguments(C "" "MAP" "" ${ARGN})
  get_property(modules GLOBAL PROPERTY RDV_MODULES)
  set(problems "")
  foreach(m IN LISTS modules)
    get_target_property(layer rudivedava_${m} RDV_LAYER)
    list(FIND RDV_LAYERS ${layer} rank)
    get_target_property(deps rudivedava_${m} RDV_DEPS)
    get_target_property(private rudivedava_${m} RDV_PRIVATE_DEPS)
    _rdv_modules_of(direct ${deps} ${private})
    foreach(d IN LISTS direct)
      get_target_property(dlayer rudivedava_${d} RDV_LAYER)
      list(FIND RDV_LAYERS ${dlayer} drank)
      if(drank GREATER rank)
        string(APPEND problems "\n  module '${m}' (layer ${layer}) depends on module '${d}' (layer ${dlayer})")
      endif()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "A dependency points to a higher layer (layers from lowest: ${RDV_LAYERS}):${problems}\n"
      "Move the shared code down to the lower module's layer, or drop the dependency.")
  endif()
  if(NOT C_MAP)
    return()
  endif()
  set(text "set(RDV_MODULES \"${modules}\")\n")
  foreach(m IN LISTS modules)
    get_target_property(dir rudivedava_${m} RDV_DIR)
    get_target_property(layer rudivedava_${m} RDV_LAYER)
    get_target_property(deps rudivedava_${m} RDV_DEPS)
    get_target_property(private rudivedava_${m} RDV_PRIVATE_DEPS)
    _rdv_modules_of(queue ${deps} ${private})
    set(allowed ${m})
    while(queue)
      list(POP_FRONT queue d)
      if(d IN_LIST allowed)
        continue()
      endif()
      list(APPEND allowed ${d})
      get_target_property(ddeps rudivedava_${d} RDV_DEPS)
      _rdv_modules_of(next ${ddeps})
      list(APPEND queue ${next})
    endwhile()
    list(SORT allowed)
    string(APPEND text "set(RDV_MODULE_${m}_DIR \"${dir}\")\n"
      "set(RDV_MODULE_${m}_LAYER \"${layer}\")\n"
      "set(RDV_MODULE_${m}_ALLOWED \"${allowed}\")\n")
  endforeach()
  file(CONFIGURE OUTPUT ${C_MAP} CONTENT "${text}" @ONLY)
endfunction()

# Test and benchmark executables link with gold where it is installed: the
# default linker takes minutes and over 6 GB for each window test, gold a
# fraction of both. The program and its loaded modules keep the default
# linker, whose --require-defined they rely on.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=gold" RDV_HAVE_GOLD_LINKER)
# They also leave debug sections out, of their own objects and of the file,
# which are most of each file:
# the suite's executables otherwise fill gigabytes of a small CI disk that
# the recording tests need free. Sanitizer builds keep them for their reports.
function(_rdv_fast_link target)
  if(RDV_HAVE_GOLD_LINKER)
    target_link_options(${target} PRIVATE -fuse-ld=gold)
    set_target_properties(${target} PROPERTIES RDV_GOLD_LINKED TRUE)
  endif()
  if(NOT RDV_SANITIZE)
    target_compile_options(${target} PRIVATE -g0)
    target_link_options(${target} PRIVATE -Wl,--strip-debug)
  endif()
endfunction()

# rdv_test(NAME <module> SOURCES ... DEPS ... [LABELS ...] [SERIAL])
#   One GoogleTest executable per module, registered with CTest. SERIAL runs
#   its tests alone, for the few whose point is a user-facing time-out that a
#   fully loaded machine would miss.
function(rdv_test)
  cmake_parse_arguments(T "SERIAL" "NAME;LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  set(target rudivedava_${T_NAME}_tests)
  add_executable(${target} ${T_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  _rdv_fast_link(${target})
  set_property(GLOBAL APPEND PROPERTY RDV_EXECUTABLES ${target})
  target_compile_definitions(${target} PRIVATE
    RDV_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    RDV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(environment "")
  if(RDV_SANITIZER_TEST_ENV)
    set(environment ENVIRONMENT "${RDV_SANITIZER_TEST_ENV}")
  endif()
  set(serial "")
  if(T_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  if(T_LOCK)
    list(APPEND serial RESOURCE_LOCK ${T_LOCK})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300 ${environment} ${serial})
endfunction()

# rdv_sanitizer_environment(<test> ...): tests registered with add_test that
# run our own programs read the sanitizer build's options as rdv_test's do.
function(rdv_sanitizer_environment)
  if(RDV_SANITIZER_TEST_ENV)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${RDV_SANITIZER_TEST_ENV}")
  endif()
endfunction()

# rdv_bench(NAME <name> SOURCES ... DEPS ...): a Google Benchmark executable,
# built with the tree but never run by the tests. Each prints its figures
# through bench/common, which writes with fmt.
function(rdv_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  set(target bench_${B_NAME})
  add_executable(${target} ${B_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${target} PRIVATE ${B_DEPS} benchmark::benchmark fmt::fmt)
  _rdv_fast_link(${target})
  set_property(GLOBAL APPEND PROPERTY RDV_EXECUTABLES ${target})
endfunction()

# rdv_heavy_compiles(): called once every test and benchmark is declared.
#   The files of the tests and benchmarks that reach the window's record each
#   take up to 2.5 GB to compile, three times most others; with
#   -DRDV_HEAVY_JOBS=N at most N of them compile at once (a Ninja pool), so
#   the rest of the build can use every core without running out of memory.
function(rdv_heavy_compiles)
  if(NOT RDV_HEAVY_JOBS OR NOT CMAKE_GENERATOR MATCHES "Ninja")
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS rdv_heavy=${RDV_HEAVY_JOBS})
  get_property(targets GLOBAL PROPERTY RDV_EXECUTABLES)
  foreach(target IN LISTS targets)
    get_target_property(links ${target} LINK_LIBRARIES)
    _rdv_module_closure(reached ${links})
    if(rudivedava_gui_workbench IN_LIST reached)
      set_target_properties(${target} PROPERTIES JOB_POOL_COMPILE rdv_heavy)
    endif()
  endforeach()
endfunction()

# The rudivedava_* modules a list of targets reaches through their link
# libraries, the targets themselves included.
function(_rdv_module_closure out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR NOT t MATCHES "^rudivedava_" OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(links ${t} LINK_LIBRARIES)
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# rdv_loaded_module(NAME <target> FILE <file> ENTRY_SYMBOL <symbol>
#                   MODULES <modules> EXECUTABLE <executable>)
#   A shared module that the executable opens on first use from its own
#   folder (sys::Library::beside_executable), so that the libraries only its
#   modules need (the database engine) cost other commands nothing. FILE is
#   built beside the executable from the static libraries of MODULES and
#   their third-party libraries only: the modules they stand on are not
#   copied in but taken from the executable, which is linked to contain and
#   export every symbol the module needs from it (one copy of each object
#   and error code in the process). The first module defines ENTRY_SYMBOL.
#   Configuring refuses an executable that links one of MODULES itself.
function(rdv_loaded_module)
  cmake_parse_arguments(L "" "NAME;FILE;ENTRY_SYMBOL;EXECUTABLE" "MODULES" ${ARGN})
  get_target_property(exe_links ${L_EXECUTABLE} LINK_LIBRARIES)
  _rdv_module_closure(reached ${exe_links})
  foreach(m IN LISTS L_MODULES)
    if(m IN_LIST reached)
      message(FATAL_ERROR "${L_EXECUTABLE} links ${m}, which belongs to the module ${L_FILE} it loads on first use; "
        "reach it through that module's interface instead")
    endif()
  endforeach()

  # What the module's static libraries link: third-party libraries go into
  # the module, modules below it come from the executable.
  set(archives "")
  set(third_party "")
  set(below "")
  foreach(m IN LISTS L_MODULES)
    list(APPEND archives $<TARGET_FILE:${m}>)
    get_target_property(links ${m} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    foreach(item IN LISTS links)
      if(item IN_LIST L_MODULES)
        continue()
      elseif(item MATCHES "^rudivedava_")
        list(APPEND below ${item})
      else()
        list(APPEND third_party ${item})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES third_party)
  list(REMOVE_DUPLICATES below)

  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// ${L_FILE} is made of its modules' static libraries only.\n")
  add_library(${L_NAME} MODULE ${stub})
  add_dependencies(${L_NAME} ${L_MODULES})
  get_filename_component(base ${L_FILE} NAME_WE)
  string(REGEX REPLACE "^lib" "" base ${base})
  set_target_properties(${L_NAME} PROPERTIES
    PREFIX "lib" OUTPUT_NAME ${base} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:${L_EXECUTABLE}>
    LINK_DEPENDS "${archives}")
  target_link_libraries(${L_NAME} PRIVATE
    -Wl,--require-defined=${L_ENTRY_SYMBOL} -Wl,--start-group ${archives} -Wl,--end-group ${third_party})

  # The executable defines what the module leaves undefined and exports it
  # with every shared object the module also defines (error codes, type
  # information), so that the module binds to the executable's copies.
  set(options ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}.ldopts)
  set(dynamic_list ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}.dynlist)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}.symbols.stamp)
  add_custom_command(OUTPUT ${stamp} BYPRODUCTS ${options} ${dynamic_list}
    COMMAND sh ${RDV_CMAKE_DIR}/loaded_module_symbols.sh $<TARGET_FILE:${L_NAME}> ${CMAKE_NM} ${options}
            ${dynamic_list} ${stamp}
    DEPENDS ${L_NAME} ${RDV_CMAKE_DIR}/loaded_module_symbols.sh
    COMMENT "Listing the symbols ${L_FILE} takes from ${L_EXECUTABLE}")
  add_custom_target(${L_NAME}_symbols DEPENDS ${stamp})
  add_dependencies(${L_EXECUTABLE} ${L_NAME}_symbols)
  target_link_libraries(${L_EXECUTABLE} PRIVATE ${below})
  target_link_options(${L_EXECUTABLE} PRIVATE "LINKER:@${options}" "LINKER:--dynamic-list=${dynamic_list}")
  set_property(TARGET ${L_EXECUTABLE} APPEND PROPERTY LINK_DEPENDS ${options} ${dynamic_list})
endfunction()
