# One test executable per source file keeps test files independent: adding a
# test_*.cpp under a folder needs no edit here.
find_package(GTest REQUIRED)
include(GoogleTest)

# zell_label_target(<label> <target>): the target tests_<label> builds
# every program of that CTest label, so that a tree which runs only some
# labels (the sanitizer builds in CI) builds only those.
function(zell_label_target label target)
  if(NOT TARGET tests_${label})
    add_custom_target(tests_${label})
  endif()
  add_dependencies(tests_${label} ${target})
endfunction()

# zell_shards_of(<program> <pairs> <out-var>): the n of "<program>=<n>" in
# the list <pairs>, else 1.
function(zell_shards_of name pairs out)
  set(shards 1)
  foreach(pair IN LISTS pairs)
    if(pair MATCHES "^${name}=([0-9]+)$")
      set(shards ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${shards} PARENT_SCOPE)
endfunction()

# zell_add_test_in_shards(<name> <n> <out-var> COMMAND <command...>)
# Adds the CTest test <name> running a GoogleTest program, or for n > 1 the
# tests <name>/0 .. <name>/n-1, each running one GoogleTest shard of it
# (every n-th test, in the program's order), so the parts of a long program
# run side by side. <out-var> gets the names added. Their ENVIRONMENT holds
# the shard: add to it with set_property(TEST ... APPEND PROPERTY ...).
function(zell_add_test_in_shards name shards out)
  cmake_parse_arguments(S "" "" "COMMAND" ${ARGN})
  if(shards GREATER 1)
    set(tests "")
    math(EXPR last "${shards} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}/${i} COMMAND ${S_COMMAND})
      set_tests_properties(${name}/${i} PROPERTIES ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
      list(APPEND tests ${name}/${i})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${S_COMMAND})
    set(tests ${name})
  endif()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

# zell_add_gtests(LABEL <label> DIR <dir> LIBS <libs...> [TIMEOUT s] [SERIAL]
#                 [WRAPPER <command...>] [SHARDS <program>=<n>...])
# WRAPPER runs the test binary through a command (e2e tests run inside a
# private network namespace of their own); its status 77 means "skipped".
# SHARDS runs a long program in n parts (zell_add_test_in_shards).
function(zell_add_gtests)
  cmake_parse_arguments(T "SERIAL" "LABEL;DIR;TIMEOUT" "LIBS;WRAPPER;SHARDS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${T_DIR}/test_*.cpp")
  file(GLOB helpers CONFIGURE_DEPENDS "${T_DIR}/support/*.cpp")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The support files are compiled once per folder, not once per test.
  set(support "")
  if(helpers)
    string(MAKE_C_IDENTIFIER "${T_LABEL}_support_${T_DIR}" support)
    add_library(${support} STATIC ${helpers})
    target_link_libraries(${support} PUBLIC ${T_LIBS} GTest::gtest GTest::gmock PRIVATE zell_warnings)
    target_include_directories(${support} PUBLIC "${T_DIR}")
  endif()
  foreach(src IN LISTS srcs)
    get_filename_component(name "${src}" NAME_WE)
    set(target "${T_LABEL}_${name}")
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${support} ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main zell_warnings)
    target_include_directories(${target} PRIVATE "${T_DIR}")
    zell_label_target(${T_LABEL} ${target})
    zell_shards_of(${name} "${T_SHARDS}" shards)
    zell_add_test_in_shards(${target} ${shards} tests COMMAND ${T_WRAPPER} $<TARGET_FILE:${target}>)
    set_tests_properties(${tests} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
    if(T_WRAPPER)
      set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE 77)
    endif()
    if(T_SERIAL)
      set_tests_properties(${tests} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endfunction()
