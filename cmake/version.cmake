# One project version, stamped into every binary that ships: a version
# resource on Windows (file and product version, product name,
# description), a read-only string on Linux ("TavlinRecorder <version>:
# <description>", seen by `strings`), and a header for tvr --version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavlin_version.h.in ${CMAKE_BINARY_DIR}/generated/tavlin_version.h @ONLY)

function(tavlin_stamp_version target description)
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(TAVLIN_DESCRIPTION "${description}")
  if(WIN32)
    if(type STREQUAL "EXECUTABLE")
      set(TAVLIN_FILE_TYPE VFT_APP)
      set(TAVLIN_FILE_NAME ${output_name}.exe)
    else()
      set(TAVLIN_FILE_TYPE VFT_DLL)
      set(TAVLIN_FILE_NAME ${output_name}.dll)
    endif()
    set(rc ${CMAKE_BINARY_DIR}/generated/${target}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
  else()
    set(source ${CMAKE_BINARY_DIR}/generated/${target}_version.cc)
    file(WRITE ${source}.in
         "// The version, kept in the binary's read-only data; never exported.\n"
         "extern \"C\" __attribute__((used, visibility(\"hidden\"))) const char tavlin_version_${target}[] =\n"
         "    \"TavlinRecorder @PROJECT_VERSION@: @TAVLIN_DESCRIPTION@\";\n")
    configure_file(${source}.in ${source} @ONLY)
    target_sources(${target} PRIVATE ${source})
  endif()
endfunction()
