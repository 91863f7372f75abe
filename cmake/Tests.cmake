# GoogleTest through CTest.
if(KTRV_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# ktrv_add_test(<name> SOURCES ... LINK ...)
function(ktrv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LINK} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KTRV_BUILD_DIR="${CMAKE_BINARY_DIR}"
    KTRV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  ktrv_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
