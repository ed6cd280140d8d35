# Fails unless every binary in FILES carries the project VERSION (a version
# resource on Windows, a read-only string on Linux) and TVR --version
# prints it (through EMULATOR when one is given).
function(utf16_hex text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\100" hex "${hex}")
  set(${out} ${hex} PARENT_SCOPE)
endfunction()

foreach(binary IN LISTS FILES)
  file(READ ${binary} content HEX)
  if(binary MATCHES "\\.(dll|exe)$")
    utf16_hex("ProductVersion" key)
    utf16_hex("${VERSION}" value)
    utf16_hex("TavlinRecorder" product)
    if(NOT content MATCHES "${key}" OR NOT content MATCHES "${value}" OR NOT content MATCHES "${product}")
      message(FATAL_ERROR "${binary} carries no version resource for ${VERSION}")
    endif()
  else()
    string(HEX "TavlinRecorder ${VERSION}: " stamp)
    if(NOT content MATCHES "${stamp}")
      message(FATAL_ERROR "${binary} carries no version string for ${VERSION}")
    endif()
  endif()
endforeach()

execute_process(COMMAND ${EMULATOR} ${TVR} --version OUTPUT_VARIABLE printed RESULT_VARIABLE status)
# tvr's own version, then that of the recorder library staged beside it.
if(NOT status EQUAL 0 OR NOT printed MATCHES
   "^tvr \\(TavlinRecorder\\) ${VERSION}\r?\nlibrary [^\n]*TavlinRecorder[.]([a-z]+): version ${VERSION}\r?\n$")
  message(FATAL_ERROR "tvr --version printed '${printed}'")
endif()
message(STATUS "every binary carries ${VERSION}")
