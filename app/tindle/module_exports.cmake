# Writes OUTPUT, a linker response file: for every symbol of the project (its mangled name holds
# the namespace "6tindle") that the shared object MODULE needs from the program, one option that
# links its definition in and one that exports it. NM is the binutils nm.
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm could not list ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(options "")
foreach(line ${lines})
  string(REGEX MATCH "^[^ ]+" symbol "${line}")
  if(symbol MATCHES "6tindle")
    string(APPEND options "-Wl,--undefined=${symbol}\n-Wl,--export-dynamic-symbol=${symbol}\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}.new "${options}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
