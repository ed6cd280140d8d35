# Runs HOST under Wine with the debug-string channel on. With TRACED on it
# fails unless the recorder traced the compressor path composed from the
# host's folder; with TRACED off, if it traced anything.
set(ENV{WINEDEBUG} "+debugstr")
execute_process(COMMAND ${EMULATOR} ${HOST} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "host failed (${status}): ${out} ${err}")
endif()
if(NOT TRACED)
  if(err MATCHES "OutputDebugStringA")
    message(FATAL_ERROR "traced with the trace off:\n${err}")
  endif()
  return()
endif()
# Wine prints the line quoted, with each backslash doubled.
if(NOT err MATCHES "OutputDebugStringA \"[^\"]*bin\\\\\\\\\\.\\.\\\\\\\\Vedrin\\.dll\"")
  message(FATAL_ERROR "no trace of bin\\..\\Vedrin.dll in:\n${err}")
endif()
string(REGEX MATCH "OutputDebugStringA \"[^\"]*Vedrin\\.dll\"" line "${err}")
message(STATUS "${line}")
