# Windows-style modules: shared libraries written under their Windows file
# name, exporting only their named entry points, with resources compiled by
# windres and carried in an ".rsrc" section that the platform loader reads.

find_program(KTRV_WINDRES NAMES x86_64-w64-mingw32-windres windres REQUIRED)

# ktrv_compile_resources(<target> <rc-file> [INCLUDES dirs...] [DEPENDS files...])
# Compiles the script into a .res image and links it into <target>'s .rsrc section.
function(ktrv_compile_resources target rc)
  cmake_parse_arguments(R "" "" "INCLUDES;DEPENDS" ${ARGN})
  get_filename_component(rc_abs ${rc} ABSOLUTE)
  get_filename_component(rc_dir ${rc_abs} DIRECTORY)
  get_filename_component(rc_name ${rc} NAME_WE)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}_${rc_name}.res)
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${target}_${rc_name}_rsrc.S)
  set(inc_args -I ${rc_dir})
  foreach(d ${R_INCLUDES})
    # Relative folders count from the script's folder, where windres runs.
    get_filename_component(d_abs ${d} ABSOLUTE BASE_DIR ${rc_dir})
    list(APPEND inc_args -I ${d_abs})
  endforeach()
  # The preprocessor lists the headers the script includes (absolute paths,
  # as the script and include folders are absolute); files that resource
  # statements read (bitmaps, blobs) still go in DEPENDS.
  add_custom_command(OUTPUT ${res}
    COMMAND ${KTRV_WINDRES} --preprocessor=cpp -c 65001 ${inc_args}
      --preprocessor-arg=-MMD --preprocessor-arg=-MF --preprocessor-arg=${res}.d
      --preprocessor-arg=-MT --preprocessor-arg=${res}
      -i ${rc_abs} -O res -o ${res}
    DEPENDS ${rc_abs} ${R_DEPENDS}
    DEPFILE ${res}.d
    WORKING_DIRECTORY ${rc_dir}
    COMMENT "Compiling resources ${rc_name}.rc"
    VERBATIM)
  file(WRITE ${asm}.in
"\t.section .rsrc,\"a\",@progbits\n\t.balign 16\n\t.incbin \"${res}\"\n\t.section .note.GNU-stack,\"\",@progbits\n")
  configure_file(${asm}.in ${asm} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${res})
  target_sources(${target} PRIVATE ${asm})
endfunction()

# ktrv_add_module(<target> FILE_NAME <name> [SYSTEM]
#                 [SOURCES ...] [EXPORTS ...] [RC file] [RC_INCLUDES ...]
#                 [RC_DEPENDS ...] [LINK ...])
function(ktrv_add_module target)
  cmake_parse_arguments(M "SYSTEM" "FILE_NAME;RC;DEST" "SOURCES;EXPORTS;RC_INCLUDES;RC_DEPENDS;LINK" ${ARGN})
  if(M_DEST)
    set(dest ${M_DEST})
  elseif(M_SYSTEM)
    set(dest ${KTRV_SYSTEM_DIR})
  else()
    set(dest ${KTRV_DRIVER_DIR})
  endif()
  if(NOT M_SOURCES)
    # A resource-only module still needs one translation unit.
    set(M_SOURCES ${CMAKE_SOURCE_DIR}/platform/src/ResourceOnlyModule.c)
  elseif(KTRV_ALLOCATION_GATE)
    list(APPEND M_SOURCES ${CMAKE_SOURCE_DIR}/platform/gate/ModuleAllocationGate.cpp)
  endif()
  add_library(${target} MODULE ${M_SOURCES})
  # Modules of the driver folder are found by their file name (any case), so
  # that what the package lists can be built before it is installed.
  if(dest STREQUAL "${KTRV_DRIVER_DIR}")
    string(TOUPPER "${M_FILE_NAME}" key)
    set_property(GLOBAL PROPERTY KTRV_DRIVER_MODULE_${key} ${target})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${M_FILE_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${dest}
    BUILD_RPATH ${CMAKE_BINARY_DIR}/lib)
  # Let dlclose really unload the module so that its statics start afresh
  # (clang makes no unique symbols that would pin it).
  target_compile_options(${target} PRIVATE -fvisibility=hidden
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-fno-gnu-unique>)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  set(body "{\n")
  if(M_EXPORTS)
    # A resource-only module exports nothing: no "global:" list at all.
    string(APPEND body "  global:\n")
  endif()
  foreach(e ${M_EXPORTS})
    string(APPEND body "    ${e};\n")
  endforeach()
  string(APPEND body "  local: *;\n};\n")
  file(WRITE ${map}.in "${body}")
  configure_file(${map}.in ${map} COPYONLY)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  # Sanitizer runtimes live in the executable, which resolves the modules'
  # calls into them at load time.
  if(NOT KTRV_SANITIZE AND NOT KTRV_TSAN)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
  target_link_libraries(${target} PRIVATE ktrvplatform ${M_LINK})
  if(M_RC)
    ktrv_compile_resources(${target} ${M_RC} INCLUDES ${M_RC_INCLUDES} DEPENDS ${M_RC_DEPENDS})
  endif()
  if(M_SOURCES)
    ktrv_warnings(${target})
  endif()
endfunction()

# ktrv_package_file_targets(<out-var> <setup-ini>)
# The targets that make the files the package's SETUP.INI lists for its
# drivers (DriverPath, ConfigFile, DataFile, DependentFiles). Data files of
# the package are copied when the build is configured; any other file must be
# a module of the driver folder defined before this is called. The help file
# is left out: the package has none (help is only recorded, never opened).
function(ktrv_package_file_targets out setup_ini)
  file(STRINGS ${setup_ini} lines)
  set(targets)
  foreach(line ${lines})
    if(NOT line MATCHES "^[ \t]*(DriverPath|ConfigFile|DataFile|DependentFiles)[ \t]*=(.*)$")
      continue()
    endif()
    string(REPLACE "," ";" names "${CMAKE_MATCH_2}")
    foreach(name ${names})
      string(STRIP "${name}" name)
      if(name STREQUAL "" OR EXISTS ${CMAKE_SOURCE_DIR}/package/data/${name})
        continue()
      endif()
      string(TOUPPER "${name}" key)
      get_property(target GLOBAL PROPERTY KTRV_DRIVER_MODULE_${key})
      if(NOT target)
        message(FATAL_ERROR "${setup_ini} lists ${name}, which nothing in the build makes")
      endif()
      list(APPEND targets ${target})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES targets)
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
