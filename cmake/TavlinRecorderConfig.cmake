# find_package(TavlinRecorder) for the Linux release archive: the imported
# target TavlinRecorder::TavlinRecorder (the library and its header), and
# TavlinRecorder_BIN_DIR, the folder a host executable goes into: the
# components are found beside the executable (Ciphra) and one folder above
# it (Vedrin). Give the host the run path $ORIGIN to find the library there.
get_filename_component(_tavlin_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET TavlinRecorder::TavlinRecorder)
  add_library(TavlinRecorder::TavlinRecorder SHARED IMPORTED)
  set_target_properties(TavlinRecorder::TavlinRecorder PROPERTIES
    IMPORTED_LOCATION "${_tavlin_root}/bin/libTavlinRecorder.so"
    IMPORTED_SONAME "libTavlinRecorder.so"
    INTERFACE_INCLUDE_DIRECTORIES "${_tavlin_root}/include")
endif()
set(TavlinRecorder_BIN_DIR "${_tavlin_root}/bin")
unset(_tavlin_root)
