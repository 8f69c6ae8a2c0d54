# cmake -P gateway_option_test.cmake
# What the gateway build options accept, what they turn it into, and what they
# refuse: one row per case, each failing row named.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KeywrightGateway.cmake)

set(failures 0)
string(ASCII 9 tab)
# name | value | expected address ("" = refused)
set(address_rows
  "bare host|api.example.com|https://api.example.com"
  "host and port|api.example.com:8443|https://api.example.com:8443"
  "plain http on a LAN|http://192.168.1.5:3000|http://192.168.1.5:3000"
  "loopback http|http://127.0.0.1:8080|http://127.0.0.1:8080"
  "https written out|https://gw.example.com|https://gw.example.com"
  "trailing slashes dropped|https://gw.example.com//|https://gw.example.com"
  "bare host with a slash|gw.example.com/|https://gw.example.com"
  "capital scheme, written in lower case|HTTP://gw.example.com|http://gw.example.com"
  "mixed-case scheme with a port|Https://Gw.Example.com:8443|https://Gw.Example.com:8443"
  "the highest port|http://127.0.0.1:65535|http://127.0.0.1:65535"
  "a port with leading zeros|http://127.0.0.1:03000|http://127.0.0.1:03000"
  "an IPv6 literal with a port|http://[::1]:18080|http://[::1]:18080"
  "a full IPv6 literal|https://[2001:db8:0:0:0:0:0:1]|https://[2001:db8:0:0:0:0:0:1]"
  "a port out of range|http://127.0.0.1:99999|"
  "port 65536|api.example.com:65536|"
  "port 0|http://127.0.0.1:0|"
  "a port that is no number|http://127.0.0.1:abc|"
  "no host before the port|http://:18080|"
  "an IPv4 byte out of range|http://256.0.0.1|"
  "a host ending in a number that is no address|http://example.123|"
  "user name and password|http://me:pw@127.0.0.1:8080|"
  "an IPv6 literal left open|http://[::1|"
  "an IPv6 literal with two compressions|http://[1::2::3]|"
  "an IPv6 group of five digits|http://[12345::1]|"
  "nine IPv6 groups|http://[1:2:3:4:5:6:7:8:9]|"
  "a tab|http://gw${tab}x.example.com|"
  "another scheme|ftp://gw.example.com|"
  "a path|https://gw.example.com/api|"
  "a path after a bare host|gw.example.com/v1|"
  "no host|https://|"
  "a space|gw .example.com|"
  "a quote that would end the C string|gw\"x.example.com|"
  "a port without digits|gw.example.com:|"
  "user info|https://user@gw.example.com|"
)
foreach(row IN LISTS address_rows)
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 name)
  list(GET parts 1 value)
  list(LENGTH parts count)
  set(expected "")
  if(count GREATER 2)
    list(GET parts 2 expected)
  endif()
  keywright_gateway_address("${value}" got error)
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "address row '${name}': '${value}' gave '${got}', expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  elseif(expected STREQUAL "" AND NOT error MATCHES "got '")
    message(SEND_ERROR "address row '${name}': refused without a message naming the value")
    math(EXPR failures "${failures} + 1")
  elseif(NOT expected STREQUAL "" AND NOT error STREQUAL "")
    message(SEND_ERROR "address row '${name}': accepted with an error '${error}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# name | value | accepted (1) or refused (0)
set(path_rows
  "the default, the token page|/console/token|1"
  "the administrators' user list|/console/user|1"
  "a token page|/panel/keys|1"
  "the root|/|1"
  "no leading slash|console/user|0"
  "empty||0"
  "a quote|/con\"sole|0"
  "a space|/con sole|0"
  "a full address|https://gw.example.com/console|0"
)
foreach(row IN LISTS path_rows)
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 name)
  list(GET parts 1 value)
  list(GET parts 2 accepted)
  keywright_console_path("${value}" error)
  if(accepted AND NOT error STREQUAL "")
    message(SEND_ERROR "path row '${name}': '${value}' refused: ${error}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT accepted AND error STREQUAL "")
    message(SEND_ERROR "path row '${name}': '${value}' accepted")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# name | value | accepted (1) or refused (0). Control characters are put in below.
string(ASCII 9 tab)
string(ASCII 10 newline)
string(ASCII 127 delete)
set(name_rows
  "the default|NewAPI|1"
  "a Chinese name|星河网关|1"
  "blanks and punctuation inside|Example GW (测试)|1"
  "exactly 24 bytes|ABCDEFGHIJKLMNOPQRSTUVWX|1"
  "25 bytes|ABCDEFGHIJKLMNOPQRSTUVWXY|0"
  "nine Chinese characters, 27 bytes|一二三四五六七八九|0"
  "empty||0"
  "a blank at the start| GW|0"
  "a blank at the end|GW |0"
  "a quote that would end the C string|G\"W|0"
  "a backslash|G\\W|0"
  "a slash, which a file name cannot hold|G/W|0"
  "a colon|G:W|0"
  "a star|G*W|0"
  "a question mark|G?W|0"
  "angle brackets|<GW>|0"
  "a bar|G|W|0"
  "a tab|G${tab}W|0"
  "a line break|G${newline}W|0"
  "a delete character|G${delete}W|0"
  "Codex's own Amazon Bedrock, which signs with AWS credentials|Amazon Bedrock|0"
  "that name in other letters is a name like any|amazon bedrock|1"
)
foreach(row IN LISTS name_rows)
  # The name sits between the first and the last "|", so a name may hold "|".
  string(FIND "${row}" "|" first)
  string(FIND "${row}" "|" last REVERSE)
  string(SUBSTRING "${row}" 0 ${first} name)
  math(EXPR start "${first} + 1")
  math(EXPR length "${last} - ${start}")
  string(SUBSTRING "${row}" ${start} ${length} value)
  math(EXPR start "${last} + 1")
  string(SUBSTRING "${row}" ${start} -1 accepted)
  keywright_gateway_name("${value}" error)
  if(accepted AND NOT error STREQUAL "")
    message(SEND_ERROR "name row '${name}': '${value}' refused: ${error}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT accepted AND NOT error MATCHES "got '")
    message(SEND_ERROR "name row '${name}': '${value}' accepted")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

list(LENGTH address_rows a)
list(LENGTH path_rows p)
list(LENGTH name_rows n)
math(EXPR total "${a} + ${p} + ${n}")
math(EXPR passed "${total} - ${failures}")
message("gateway options: ${passed} passed, ${failures} failed")
