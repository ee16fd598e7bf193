# telvo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value>])
#
# Builds one GoogleTest executable and registers each of its tests with
# CTest. Tests never see a display: Qt runs on its offscreen platform.
# TELVO_PROGRAM_DIR (the program folder) and TELVO_TEST_DATA (the folder's
# tests/data) are set by the shared test entry.
#
# ENV "QT_QPA_PLATFORM=offscreen:configfile=${TELVO_TEST_SCREEN_1600}" gives
# the offscreen platform one 1600x1000 screen instead of its 800x600 one.
set(TELVO_TEST_SCREEN_1600 ${CMAKE_CURRENT_LIST_DIR}/../platform/ui/tests/data/screen-1600x1000.json)

# In RelWithDebInfo the test programs' own files carry line tables only
# (-g1): backtraces and breakpoints by line still work, and full variable
# information made a third of each test file's compile time. The libraries
# under test keep theirs; a Debug build gives the tests full information too.
option(TELVO_TEST_FULL_DEBUG "Full debug information for test, fuzz and benchmark files" OFF)
set(TELVO_TEST_DEBUG_OPTIONS "")
if(NOT TELVO_TEST_FULL_DEBUG)
  set(TELVO_TEST_DEBUG_OPTIONS $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# A test program's own files compile several to a unit: most of a test
# file's compile time goes to parsing the same GoogleTest, Qt and standard
# headers, which a unit parses once for all its files. The libraries and
# programs under test are not built this way, so their code stays as it was
# measured. Files in one unit share a translation unit: helpers at file scope
# need names of their own (or a folder's shared test helper), and a file that
# cannot share says why with SKIP_UNITY_BUILD_INCLUSION. To step through or
# rebuild one test file on its own, configure with -DTELVO_TEST_UNITY=OFF.
option(TELVO_TEST_UNITY "Compile each test program's files several to a unit" ON)
set(TELVO_TEST_UNITY_BATCH 8 CACHE STRING "Test files per unit when TELVO_TEST_UNITY is on")

# Programs whose tests run peers that may follow the machine's locales
# (archivers, iconv, Python, LibreOffice, pdftotext) or switch locales
# themselves. They carry the label "locale": CI runs them a second time with
# C.UTF-8 as the only locale (make test-c-locale), so that a test that holds
# only where more locales are installed, or only where they are not, fails
# in CI rather than on the next machine.
set(TELVO_LOCALE_TEST_PROGRAMS
  archive_engine_tests archive_formats_tests archive_cabrar_tests archive_lha_tests archive_uue_tests
  archive_check_tests archive_ace_tests archive_confine_tests archive_kindtable_tests
  zipman_core_tests zipman_ui_tests quickzip_tests shellmenu_tests
  calendar_tests calendar_ui_tests ui_print_tests xbase_tests feeds_tests organizer_tests common_tests
  rtf_peer_tests)

# The shared entry, compiled once; each program names its own folders in a
# small generated file.
add_library(telvo_test_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/telvo_test_main.cpp)
target_link_libraries(telvo_test_main PRIVATE GTest::gtest GTest::gmock)
target_compile_options(telvo_test_main PRIVATE ${TELVO_TEST_DEBUG_OPTIONS})

# telvo_test_sources(<program> <files...>): test files that join a test
# program defined elsewhere, before or after this call (an archive kind names
# its tests this way). They join when the whole tree has been read.
function(telvo_test_sources program)
  foreach(file IN LISTS ARGN)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY TELVO_TEST_SOURCES_${program} ${file})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TELVO_TEST_SOURCE_PROGRAMS ${program})
endfunction()

function(telvo_take_test_sources program)
  get_property(files GLOBAL PROPERTY TELVO_TEST_SOURCES_${program})
  if(files)
    target_sources(${program} PRIVATE ${files})
  endif()
endfunction()

# A whole build defines every program that files were named for: a
# misspelt name would leave its tests unrun.
function(telvo_check_test_source_programs)
  if(TELVO_ONLY OR TELVO_SKIP)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY TELVO_TEST_SOURCE_PROGRAMS)
  foreach(program IN LISTS programs)
    if(NOT TARGET ${program})
      message(FATAL_ERROR "telvo_test_sources: no test program ${program}")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL telvo_check_test_source_programs)

function(telvo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  # A deferred call reads its arguments when it runs: the name goes in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL telvo_take_test_sources [[${name}]])")
  # Called from a folder or from its tests/ folder: the data sit in tests/data.
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests$")
    set(data_dir ${CMAKE_CURRENT_SOURCE_DIR}/data)
  else()
    set(data_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
  endif()
  set(paths ${CMAKE_CURRENT_BINARY_DIR}/${name}_paths.cpp)
  file(CONFIGURE OUTPUT ${paths} CONTENT
    "extern const char kTelvoTestProgramDir[] = \"${TELVO_PROGRAM_DIR}\";
extern const char kTelvoTestDataDir[] = \"${data_dir}\";
")
  add_executable(${name} ${T_SOURCES} ${paths} $<TARGET_OBJECTS:telvo_test_main>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TELVO_TEST_PROGRAM_DIR="${TELVO_PROGRAM_DIR}"
    TELVO_TEST_DATA_DIR="${data_dir}")
  target_compile_options(${name} PRIVATE ${TELVO_TEST_DEBUG_OPTIONS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(TELVO_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TELVO_TEST_UNITY_BATCH})
  endif()
  # ENVIRONMENT holds one variable only: discovery would split a list.
  set(env "QT_QPA_PLATFORM=offscreen")
  if(T_ENV)
    list(LENGTH T_ENV n)
    if(n GREATER 1)
      message(FATAL_ERROR "telvo_add_test: ENV takes one VAR=value")
    endif()
    set(env "${T_ENV}")
  endif()
  set(properties TIMEOUT 300 ENVIRONMENT "${env}")
  if(name IN_LIST TELVO_LOCALE_TEST_PROGRAMS)
    list(APPEND properties LABELS locale)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties})
endfunction()
