# kaleidra_add_qtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2])
# One QtTest executable registered with CTest, run offscreen. Besides LABELS, each
# test carries the name of its top folder under tests/ (core, devserver, ui, ...),
# so a build can pick whole areas (the sanitizer run does).
function(kaleidra_add_qtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  # Header-only helpers (LogCapture.h, ...) are there for every test.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false"
    TIMEOUT 300)
  file(RELATIVE_PATH _where ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" _area "${_where}")
  set_tests_properties(${name} PROPERTIES LABELS "${_area};${T_LABELS}")
endfunction()
