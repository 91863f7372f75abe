# GoogleTest through CTest.
if(KTRV_BUILD_TESTS)
  enable_testing()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # The 32-bit build compiles GoogleTest from the sources Debian ships.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
  # One interpreter for every test that runs a script: the first python3
  # that has numpy (the job decoder and the oracles use it; a python3 first
  # on the path may lack it), else the first python3 found.
  find_package(Python3 COMPONENTS Interpreter)
  set(KTRV_PYTHON "")
  foreach(candidate ${Python3_EXECUTABLE} /usr/bin/python3)
    if(NOT KTRV_PYTHON AND EXISTS "${candidate}")
      execute_process(COMMAND ${candidate} -c "import numpy" RESULT_VARIABLE no_numpy OUTPUT_QUIET ERROR_QUIET)
      if(no_numpy EQUAL 0)
        set(KTRV_PYTHON ${candidate})
      endif()
    endif()
  endforeach()
  set(KTRV_NUMPY_PYTHON ${KTRV_PYTHON})
  if(NOT KTRV_PYTHON AND Python3_Interpreter_FOUND)
    set(KTRV_PYTHON ${Python3_EXECUTABLE})
  endif()
endif()

# ktrv_add_test(<name> SOURCES ... LINK ... [PROPERTIES ...]); PROPERTIES
# are added to every test found in the executable.
function(ktrv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LINK;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LINK} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KTRV_BUILD_DIR="${CMAKE_BINARY_DIR}"
    KTRV_PYTHON="${KTRV_PYTHON}"
    KTRV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  ktrv_warnings(${name})
  # Labelled with the executable's name, so that a build of a few test
  # executables (the ThreadSanitizer stage) can run just theirs.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name} ${T_PROPERTIES})
endfunction()
