# Helpers that turn one test source set into one test executable registered with CTest.
include(GoogleTest)
find_package(GTest REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Test)

# glyphon_add_gtest(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [SERIAL])
# A GoogleTest program; each TEST is its own CTest case (the whole program is one case when ENV is given).
# SERIAL runs each of its cases alone, no other test beside it: for tests that hold a server to
# times (answers, cut-offs, stops within seconds), which a machine busy with other tests could miss.
function(glyphon_add_gtest name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS;ENV" ${ARGN})
  set(serial)
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main glyphon_options)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  if(ARG_ENV)
    # gtest_discover_tests keeps only the first entry of a list-valued ENVIRONMENT, so a program
    # that needs its own environment runs as one CTest case.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}" TIMEOUT 300 ${serial})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300 ${serial})
  endif()
endfunction()

# glyphon_add_qtest(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [LABELS <labels...>]
#                   [UNDER_WINDOW_MANAGER])
# A Qt Test program, run headless on the offscreen platform at 96 dpi unless ENV says otherwise.
# UNDER_WINDOW_MANAGER registers <name>_openbox too: the same program on the same X display under
# openbox (tests/support/with-window-manager.sh); both run alone on the display.
function(glyphon_add_qtest name)
  cmake_parse_arguments(ARG "UNDER_WINDOW_MANAGER" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test glyphon_options)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
    AUTOMOC ON AUTOUIC ON AUTORCC ON)
  add_test(NAME ${name} COMMAND ${name})
  set(env QT_QPA_PLATFORM=offscreen QT_FONT_DPI=96 QT_ENABLE_HIGHDPI_SCALING=0 ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300 LABELS "${ARG_LABELS}")
  if(ARG_UNDER_WINDOW_MANAGER)
    add_test(NAME ${name}_openbox
      COMMAND bash "${PROJECT_SOURCE_DIR}/tests/support/with-window-manager.sh" $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_openbox PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300 LABELS "${ARG_LABELS}")
    set_tests_properties(${name} ${name}_openbox PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
  endif()
endfunction()
