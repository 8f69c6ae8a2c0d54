# The gateway a build is made for, from the build options (config/CMakeLists.txt)
# and tested on its own (tests/release/gateway_option_test.cmake).
#
#   keywright_gateway_address(<value> <out> <error>)
#     <value>: a host with an optional :port (https is assumed), or the full address
#     http://host[:port] or https://host[:port]. Trailing "/" are dropped.
#     <out> gets "scheme://host[:port]"; <error> gets a message, empty on success.
#   keywright_console_path(<value> <error>)
#     <error> gets a message unless <value> is a path: "/" then letters, digits, - . _ ~ /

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
