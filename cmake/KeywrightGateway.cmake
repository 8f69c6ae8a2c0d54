# The gateway a build is made for, from the build options (config/CMakeLists.txt)
# and tested on its own (tests/release/gateway_option_test.cmake).
#
#   keywright_gateway_address(<value> <out> <error>)
#     <value>: a host with an optional :port (https is assumed), or the full address
#     http://host[:port] or https://host[:port] (the scheme in any letter case).
#     Trailing "/" are dropped.
#     <out> gets "scheme://host[:port]"; <error> gets a message, empty on success.
#   keywright_console_path(<value> <error>)
#     <error> gets a message unless <value> is a path: "/" then letters, digits, - . _ ~ /
#   keywright_gateway_name(<value> <error>)
#     <error> gets a message unless <value> can stand as the gateway's name: in the
#     window's labels (at most 24 bytes, so the step label keeps its one line), in
#     a C string and in the zip's file name (no control characters, none of
#     " \ / : * ? < > |), with no blank at either end.

# The rule of the core's address check (config/rules/inputs.cpp), for what an
# operator may build in: the scheme in any letter case (written in lower case),
# a host name, an IPv4 address of four decimal bytes or an IPv6 literal in
# brackets, and a port from 1 to 65535; no path, no user name or password.
function(keywright_gateway_address value out error)
  set(${out} "" PARENT_SCOPE)
  set(${error}
      "must be a host name with an optional :port (https is assumed), or http://host[:port] or https://host[:port], with no path (got '${value}')"
      PARENT_SCOPE)
  string(REGEX REPLACE "/+$" "" address "${value}")
  if(NOT address MATCHES "://")
    set(address "https://${address}")
  endif()
  if(NOT address MATCHES "^([A-Za-z]+)://(.*)$")
    return()
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" scheme)
  set(authority "${CMAKE_MATCH_2}")
  if(NOT scheme MATCHES "^https?$")
    return()
  endif()
  if(authority MATCHES "^(\\[[0-9A-Fa-f:.]+\\])(:(.*))?$")
    set(host "${CMAKE_MATCH_1}")
    set(has_port "${CMAKE_MATCH_2}")
    set(port "${CMAKE_MATCH_3}")
    # Up to eight groups of one to four hexadecimal digits, "::" at most once.
    string(REGEX MATCHALL "::" compressions "${host}")
    list(LENGTH compressions compressed)
    string(REGEX REPLACE "^\\[|\\]$" "" inside "${host}")
    string(REPLACE ":" ";" groups "${inside}")
    list(LENGTH groups count)
    if(compressed GREATER 1 OR count GREATER 9 OR (compressed EQUAL 0 AND NOT count EQUAL 8)
       OR inside MATCHES "[0-9A-Fa-f]{5}" OR inside MATCHES ":::" OR inside MATCHES "\\."
       OR inside MATCHES "^:[^:]" OR inside MATCHES "[^:]:$")
      return()
    endif()
  elseif(authority MATCHES "^([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?)(:(.*))?$")
    set(host "${CMAKE_MATCH_1}")
    set(has_port "${CMAKE_MATCH_3}")
    set(port "${CMAKE_MATCH_4}")
    # A host whose last label is a number is an IPv4 address, and must be one.
    if(host MATCHES "(^|\\.)[0-9]+$")
      if(NOT host MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
        return()
      endif()
      string(REPLACE "." ";" bytes "${host}")
      foreach(byte IN LISTS bytes)
        string(LENGTH "${byte}" length)
        if(length GREATER 3 OR byte GREATER 255)
          return()
        endif()
      endforeach()
    endif()
  else()
    return()
  endif()
  if(NOT has_port STREQUAL "")
    string(REGEX REPLACE "^0+" "" digits "${port}")
    string(LENGTH "${digits}" length)
    if(NOT port MATCHES "^[0-9]+$" OR digits STREQUAL "" OR length GREATER 5 OR digits GREATER 65535)
      return()
    endif()
  endif()
  set(${out} "${scheme}://${authority}" PARENT_SCOPE)
  set(${error} "" PARENT_SCOPE)
endfunction()

function(keywright_console_path value error)
  if(value MATCHES "^/[-A-Za-z0-9._~/]*$")
    set(${error} "" PARENT_SCOPE)
  else()
    set(${error} "must start with / and hold only letters, digits and - . _ ~ / (got '${value}')"
        PARENT_SCOPE)
  endif()
endfunction()

function(keywright_gateway_name value error)
  string(LENGTH "${value}" length)
  set(control FALSE)
  foreach(code RANGE 1 31)
    string(ASCII ${code} character)
    string(FIND "${value}" "${character}" at)
    if(NOT at EQUAL -1)
      set(control TRUE)
    endif()
  endforeach()
  string(ASCII 127 delete)
  string(FIND "${value}" "${delete}" at)
  if(NOT at EQUAL -1)
    set(control TRUE)
  endif()
  if(length EQUAL 0 OR length GREATER 24 OR control OR value MATCHES "[\"\\/:*?<>|]"
     OR value MATCHES "^ " OR value MATCHES " $")
    set(${error}
        "must be 1 to 24 bytes with no control characters, none of \" \\ / : * ? < > | and no blank at either end (got '${value}')"
        PARENT_SCOPE)
  elseif(value STREQUAL "Amazon Bedrock")
    # Codex takes a provider of that exact name for its own and signs with AWS
    # credentials instead of sending the key.
    set(${error} "must not be Codex's own provider name, which makes Codex use AWS credentials (got '${value}')"
        PARENT_SCOPE)
  else()
    set(${error} "" PARENT_SCOPE)
  endif()
endfunction()
