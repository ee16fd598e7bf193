# telvo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>])
#
# Builds one GoogleTest executable and registers each of its tests with
# CTest. Tests never see a display: Qt runs on its offscreen platform.
function(telvo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TELVO_PROGRAM_DIR=${TELVO_PROGRAM_DIR};TELVO_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data;${T_ENV}")
endfunction()
