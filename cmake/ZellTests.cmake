# One test executable per source file keeps test files independent: adding a
# test_*.cpp under a folder needs no edit here.
find_package(GTest REQUIRED)
include(GoogleTest)

# zell_add_gtests(LABEL <label> DIR <dir> LIBS <libs...> [TIMEOUT s] [SERIAL]
#                 [WRAPPER <command...>])
# WRAPPER runs the test binary through a command (e2e tests run inside a
# private network namespace of their own).
function(zell_add_gtests)
  cmake_parse_arguments(T "SERIAL" "LABEL;DIR;TIMEOUT" "LIBS;WRAPPER" ${ARGN})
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
    add_test(NAME ${target} COMMAND ${T_WRAPPER} $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
    if(T_SERIAL)
      set_tests_properties(${target} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endfunction()
