# Makes the release archive of one target from its build tree:
#   <OUT>/TavlinRecorder-<VERSION>-<TARGET>.tar.gz (.zip for Windows), holding
#     TavlinRecorder-<VERSION>-<TARGET>/bin/       recorder, reader library, Ciphra, tvr, demo host
#     TavlinRecorder-<VERSION>-<TARGET>/Vedrin.*   one folder up, as binding expects
#     .../include/TavlinRecorder.h, TavlinReplay.h
#     .../lib/     Windows: TavlinRecorder.lib and TavlinRecorder.def;
#                  Linux: cmake/TavlinRecorder/ (find_package) and
#                  pkgconfig/TavlinRecorder.pc
#     .../README.md, LICENSE, THIRD-PARTY-NOTICES
#     .../docs/    integrating.md, performance.md, demo_timeline.svg
#   <OUT>/TavlinRecorder-<VERSION>-<TARGET>-debug/ the binaries' debug information,
#     each linked from its stripped binary (.gnu_debuglink)
# Run by the package_archive target with BUILD, TARGET, VERSION, OUT,
# OBJCOPY and ZIP (ON for a .zip).
set(name TavlinRecorder-${VERSION}-${TARGET})
set(stage ${OUT}/stage/${name})
set(debug ${OUT}/${name}-debug)
file(REMOVE_RECURSE ${stage} ${debug})
file(MAKE_DIRECTORY ${debug})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${stage} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installing ${BUILD} failed")
endif()

file(GLOB binaries ${stage}/bin/* ${stage}/Vedrin.*)
foreach(binary IN LISTS binaries)
  get_filename_component(file_name ${binary} NAME)
  if(file_name MATCHES "\\.(h|md)$")
    continue()
  endif()
  set(symbols ${debug}/${file_name}.debug)
  execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${binary} ${symbols} RESULT_VARIABLE kept)
  execute_process(COMMAND ${OBJCOPY} --strip-debug --strip-unneeded --add-gnu-debuglink=${symbols} ${binary}
                  RESULT_VARIABLE stripped)
  if(NOT kept EQUAL 0 OR NOT stripped EQUAL 0)
    message(FATAL_ERROR "stripping ${binary} failed")
  endif()
endforeach()

if(ZIP)
  set(archive ${OUT}/${name}.zip)
  set(tar_args cf ${archive} --format=zip)
else()
  set(archive ${OUT}/${name}.tar.gz)
  set(tar_args czf ${archive})
endif()
file(REMOVE ${archive})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${tar_args} ${name} WORKING_DIRECTORY ${OUT}/stage
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "archiving ${name} failed")
endif()
file(REMOVE_RECURSE ${OUT}/stage)
message(STATUS "wrote ${archive} and ${debug}/")
