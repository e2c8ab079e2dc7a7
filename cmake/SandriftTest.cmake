# sandrift_add_test(NAME n LABELS unit|scenario|integration|visual|fuzz SOURCES ... LIBS ...
#                   [TIMEOUT s] [ENVIRONMENT k=v ...])
# One GoogleTest executable per call, registered as one CTest test with its label.
function(sandrift_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    SANDRIFT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SANDRIFT_CONTENT_DIR="${CMAKE_SOURCE_DIR}/content"
    SANDRIFT_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    SANDRIFT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()
