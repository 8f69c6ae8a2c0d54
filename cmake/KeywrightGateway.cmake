# The gateway a build is made for, from the build options (config/CMakeLists.txt)
# and tested on its own (tests/release/gateway_option_test.cmake).
#
#   keywright_gateway_address(<value> <out> <error>)
#     <value>: a host with an optional :port (https is assumed), or the full address
#     http://host[:port] or https://host[:port]. Trailing "/" are dropped.
#     <out> gets "scheme://host[:port]"; <error> gets a message, empty on success.
#   keywright_console_path(<value> <error>)
#     <error> gets a message unless <value> is a path: "/" then letters, digits, - . _ ~ /
#   keywright_gateway_name(<value> <error>)
#     <error> gets a message unless <value> can stand as the gateway's name: in the
#     window's labels (at most 24 bytes, so the step label keeps its one line), in
#     a C string and in the zip's file name (no control characters, none of
#     " \ / : * ? < > |), with no blank at either end.

function(keywright_gateway_address value out error)
  string(REGEX REPLACE "/+$" "" address "${value}")
  if(NOT address MATCHES "://")
    set(address "https://${address}")
  endif()
  # Lower-case scheme only: the core refuses any other spelling at every apply, so a
  # build that let it through would fail for every user.
  if(address MATCHES "^https?://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?$")
    set(${out} "${address}" PARENT_SCOPE)
    set(${error} "" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
    set(${error}
        "must be a host name with an optional :port (https is assumed), or http://host[:port] or https://host[:port], with no path (got '${value}')"
        PARENT_SCOPE)
  endif()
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
