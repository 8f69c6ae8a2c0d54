# cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DEXE=keywright.exe -P check_imports.cmake
# Fails unless EXE is a Windows GUI program whose import table names only
# KERNEL32 and the C runtime (msvcrt or the api-ms-win-crt sets). Its resources
# are checked by tests/resources.
if(NOT OBJDUMP OR NOT EXE)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=... -DEXE=... -P check_imports.cmake")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "no imported DLL found in ${EXE}")
endif()
set(bad "")
foreach(line IN LISTS lines)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES "^(kernel32\\.dll|msvcrt\\.dll|api-ms-win-crt-[a-z0-9-]+\\.dll)$")
    list(APPEND bad "${dll}")
  endif()
  list(APPEND found "${dll}")
endforeach()
message(STATUS "imports: ${found}")
if(bad)
  message(FATAL_ERROR "unexpected imports: ${bad}")
endif()

if(NOT dump MATCHES "Subsystem[ \t]+0*2[ \t]+\\(Windows GUI\\)")
  message(FATAL_ERROR "${EXE} is not a Windows GUI program")
endif()
