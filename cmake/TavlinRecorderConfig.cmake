# find_package(TavlinRecorder) for the Linux release archive: the imported
# target TavlinRecorder::TavlinRecorder (the library and its header), and
# TavlinRecorder_BIN_DIR, the folder a host executable goes into: the
# components are found beside the executable (Ciphra) and one folder above
# it (Vedrin). Give the host the run path $ORIGIN to find the library there.
# TavlinRecorder_CIPHER_LIBRARY and TavlinRecorder_COMPRESSOR_LIBRARY are the
# full paths of Ciphra.so and Vedrin.so, for a game that ships them in its
# own layout (Ciphra.so beside the game executable, Vedrin.so one above).
get_filename_component(_tavlin_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET TavlinRecorder::TavlinRecorder)
  add_library(TavlinRecorder::TavlinRecorder SHARED IMPORTED)
  set_target_properties(TavlinRecorder::TavlinRecorder PROPERTIES
    IMPORTED_LOCATION "${_tavlin_root}/bin/libTavlinRecorder.so"
    IMPORTED_SONAME "libTavlinRecorder.so"
    INTERFACE_INCLUDE_DIRECTORIES "${_tavlin_root}/include")
endif()
set(TavlinRecorder_BIN_DIR "${_tavlin_root}/bin")
set(TavlinRecorder_CIPHER_LIBRARY "${_tavlin_root}/bin/Ciphra.so")
set(TavlinRecorder_COMPRESSOR_LIBRARY "${_tavlin_root}/Vedrin.so")
unset(_tavlin_root)
