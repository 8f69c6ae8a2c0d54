// What a TOML text means, for tests that must show a rewrite kept the meaning
// of the user's file: every value with its full dotted path, parsed by the
// same TOML parser the guard uses.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace keywright::testkit {

struct tomlValues {
  bool parsed = false;
  std::string problem;
  // "a.b.c" -> the value in a plain printed form ("s:text", "i:1", "b:true",
  // "[i:1,i:2]", ...); an empty table or array has an entry of its own.
  std::map<std::string, std::string> values;
};

tomlValues readValues(std::string_view text);

}  // namespace keywright::testkit
