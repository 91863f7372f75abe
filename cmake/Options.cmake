# Build options shared by every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

option(KTRV_BUILD_TESTS "Build the test suite" ON)
option(KTRV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KTRV_WERROR "Treat warnings as errors" ON)
# ThreadSanitizer, with clang: scripts/test builds only the tests that run
# threads and processes this way (build/tsan).
option(KTRV_TSAN "Build with ThreadSanitizer" OFF)
# Test builds route each module's operator new through the platform, which
# counts the allocations and fails the one a test asks for (platform/gate).
option(KTRV_ALLOCATION_GATE "Count and fail the modules' C++ allocations on request" ${KTRV_BUILD_TESTS})

set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

if(KTRV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KTRV_TSAN)
  if(KTRV_SANITIZE)
    message(FATAL_ERROR "KTRV_TSAN and KTRV_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Same floating-point results on every build: no contraction into FMA, no fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

# The print command's PNG reader inflates the image data with ISA-L where
# it is installed (64-bit builds; scripts/setup installs it), else with zlib.
function(ktrv_png_inflater target)
  find_package(ZLIB REQUIRED)
  target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    find_path(KTRV_ISAL_INCLUDE isa-l/igzip_lib.h)
    find_library(KTRV_ISAL_LIBRARY isal)
  endif()
  if(KTRV_ISAL_INCLUDE AND KTRV_ISAL_LIBRARY)
    target_include_directories(${target} PRIVATE ${KTRV_ISAL_INCLUDE})
    target_link_libraries(${target} PRIVATE ${KTRV_ISAL_LIBRARY})
    target_compile_definitions(${target} PRIVATE KTRV_HAVE_ISAL=1)
  else()
    message(STATUS "ISA-L not found: the PNG reader inflates with zlib")
  endif()
endfunction()
