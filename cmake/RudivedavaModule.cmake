# rdv_module(NAME <module> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   One static library per module, named rudivedava_<module>, with the
#   source root on its include path. <module> uses "_" for nested folders
#   (storage_namespace for src/storage/namespace).
function(rdv_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target rudivedava_${M_NAME})
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# rdv_test(NAME <module> SOURCES ... DEPS ... [LABELS ...])
#   One GoogleTest executable per module, registered with CTest.
function(rdv_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  set(target rudivedava_${T_NAME}_tests)
  add_executable(${target} ${T_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    RDV_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    RDV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300)
endfunction()

# rdv_bench(NAME <name> SOURCES ... DEPS ...): a Google Benchmark executable,
# built with the tree but never run by the tests.
function(rdv_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  set(target bench_${B_NAME})
  add_executable(${target} ${B_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${target} PRIVATE ${B_DEPS} benchmark::benchmark)
endfunction()
