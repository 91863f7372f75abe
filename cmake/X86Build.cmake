# The 32-bit x86 build (configured with cmake/i386.cmake): the graphics DLL
# KTRV_UM with its x86 variants (render/x86), what it needs to run (the
# platform stand-in, the settings model, the companion modules it binds, the
# driver data and dither modules, the package's data files), the GDI host
# and the installer of its driver files that drive it, and its tests. No
# interface DLL, colour engine or colour data: the 64-bit build sets the
# printers up and records the interface DLL's document events (the DC's
# DEVMODE, the escapes), which this one's GDI host plays; this one only draws.
# Nothing else of the tree is configured here.

set(KTRV_X86_BUILD ON)

# Everything the installer copies, built first.
add_custom_target(ktrv_driver_files)

add_subdirectory(platform)
add_subdirectory(shared/boundary)
add_subdirectory(shared/modeldata)
# The contracts between run-time bound modules (the colour module evaluates
# the transform blocks the 64-bit engine made).
add_subdirectory(shared/contracts)
add_subdirectory(companions)
add_dependencies(ktrv_driver_files KTRV_UM ktrv_jbig ktrv_colourmodule)

file(GLOB KTRV_PACKAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/package/data/*)
foreach(f ${KTRV_PACKAGE_FILES})
  get_filename_component(name ${f} NAME)
  configure_file(${f} ${KTRV_DRIVER_DIR}/${name} COPYONLY)
endforeach()
add_subdirectory(package/dither)
add_subdirectory(package/datafile)

# The tools' libraries the x86 print command and the tests use (the same
# sources as tools/CMakeLists.txt).
set(KTRV_TOOLS ${CMAKE_SOURCE_DIR}/tools)
add_library(ktrvinstall STATIC ${KTRV_TOOLS}/sandbox/Installer.cpp)
target_include_directories(ktrvinstall PUBLIC ${KTRV_TOOLS}/sandbox)
target_link_libraries(ktrvinstall PUBLIC ktrvplatform)
target_compile_definitions(ktrvinstall PRIVATE KTRV_BUILD_DIR="${CMAKE_BINARY_DIR}")
ktrv_warnings(ktrvinstall)
add_library(ktrvargs STATIC ${KTRV_TOOLS}/common/Cli.cpp)
target_include_directories(ktrvargs PUBLIC ${KTRV_TOOLS}/common ${CMAKE_SOURCE_DIR}/platform/include)
ktrv_warnings(ktrvargs)
add_library(ktrvcommand STATIC ${KTRV_TOOLS}/common/CommandFailure.cpp)
target_include_directories(ktrvcommand PUBLIC ${KTRV_TOOLS}/common)
target_link_libraries(ktrvcommand PUBLIC ktrvplatform)
ktrv_warnings(ktrvcommand)
add_library(ktrvhost STATIC ${KTRV_TOOLS}/host/GdiHost.cpp ${KTRV_TOOLS}/host/GraphicsDriver.cpp
  ${KTRV_TOOLS}/host/DrawingCalls.cpp ${KTRV_TOOLS}/host/Image.cpp ${KTRV_TOOLS}/host/PrinterDcs.cpp)
target_include_directories(ktrvhost PUBLIC ${KTRV_TOOLS}/host)
target_link_libraries(ktrvhost PUBLIC ktrvplatform ktrvargs ktrvcommand)
ktrv_warnings(ktrvhost)

find_package(PNG REQUIRED)
add_library(ktrvcli STATIC ${KTRV_TOOLS}/common/Sandbox.cpp ${KTRV_TOOLS}/common/Printer.cpp
  ${KTRV_TOOLS}/common/JobSettings.cpp ${KTRV_TOOLS}/common/ModelFacts.cpp)
target_include_directories(ktrvcli PUBLIC ${KTRV_TOOLS}/common)
target_link_libraries(ktrvcli PUBLIC ktrvargs ktrvinstall ktrvhost ktrvmodeldata)
ktrv_warnings(ktrvcli)
add_library(ktrvprint STATIC ${KTRV_TOOLS}/print/PngImage.cpp ${KTRV_TOOLS}/print/SamplePage.cpp
  ${KTRV_TOOLS}/print/PrintJob.cpp ${KTRV_TOOLS}/print/BookletOrder.cpp)
target_include_directories(ktrvprint PUBLIC ${KTRV_TOOLS}/print)
target_link_libraries(ktrvprint PUBLIC ktrvhost ktrvcli PNG::PNG)
ktrv_png_inflater(ktrvprint)
ktrv_warnings(ktrvprint)

add_subdirectory(render)

# The 32-bit half of ktrv-print --x86.
add_executable(ktrv-print-x86 ${KTRV_TOOLS}/print/X86Main.cpp)
target_link_libraries(ktrv-print-x86 PRIVATE ktrvprint ktrvinstall)
add_dependencies(ktrv-print-x86 ktrv_driver_files)
ktrv_warnings(ktrv-print-x86)

if(KTRV_BUILD_TESTS)
  add_subdirectory(tests/x86)
endif()
