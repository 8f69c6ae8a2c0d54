// The one translation unit of the product that includes the TOML parser
// (toml_parser.h), which reads TOML 1.1 as Codex does. After a parse, one walk over
// the nodes refuses what the parser's unreleased features let through and
// Codex does not (hexadecimal floats, bare keys beyond ASCII letters, digits,
// '-' and '_', values nested and keys dotted deeper than Codex goes) and finds
// the first form that only TOML 1.1 has.
#include "config/rules/toml.h"

#include <algorithm>
#include <utility>

#include "config/rules/toml_parser.h"

namespace keywright {
namespace {

// Codex refuses arrays and inline tables nested deeper than this.
constexpr std::size_t nestingLimit = 80;
constexpr std::string_view nestingProblem =
    "Error while parsing value: arrays and inline tables nested more than 80 deep";
// ... and a dotted key or header of more parts than this.
constexpr std::size_t keyPartLimit = 80;
constexpr std::string_view keyPartsProblem =
    "Error while parsing key: a dotted key of more than 80 parts";

tomlPosition positionOf(const toml::source_region& region) {
  return {static_cast<std::size_t>(region.begin.line),
          static_cast<std::size_t>(region.begin.column)};
}

// A node's own position, or its key's when the parser gave the node none (a
// table that only exists because a sub-table or dotted key named it).
tomlPosition positionOf(const toml::key& key, const toml::node& node) {
  const tomlPosition own = positionOf(node.source());
  return own.line != 0 ? own : positionOf(key.source());
}

tomlString stringAt(const toml::table& table, std::string_view name) {
  tomlString out;
  const auto found = table.find(name);
  if (found == table.end()) return out;
  out.present = true;
  out.where = positionOf(found->first, found->second);
  if (const auto* text = found->second.as_string()) {
    out.isString = true;
    out.value = text->get();
  }
  return out;
}

tomlStringList stringListAt(const toml::table& table, std::string_view name) {
  tomlStringList out;
  const auto found = table.find(name);
  if (found == table.end()) return out;
  out.present = true;
  out.where = positionOf(found->first, found->second);
  const auto* array = found->second.as_array();
  if (array == nullptr) return out;
  for (const toml::node& element : *array) {
    const auto* text = element.as_string();
    if (text == nullptr) {
      out.values.clear();
      return out;
    }
    out.values.emplace_back(text->get());
  }
  out.isList = true;
  return out;
}

tomlProvider providerFrom(const toml::key& key, const toml::node& node) {
  tomlProvider out;
  out.id = std::string(key.str());
  out.where = positionOf(key, node);
  const toml::table* table = node.as_table();
  if (table == nullptr) return out;
  out.isTable = true;
  out.name = stringAt(*table, "name");
  out.baseURL = stringAt(*table, "base_url");
  out.bearerToken = stringAt(*table, "experimental_bearer_token");
  out.wireAPI = stringAt(*table, "wire_api");
  out.envKey = stringAt(*table, "env_key");
  out.auth = stringAt(*table, "auth");
  out.aws = stringAt(*table, "aws");
  out.gatewayOAuth = stringAt(*table, "gateway_oauth");
  if (const auto found = table->find("requires_openai_auth"); found != table->end()) {
    if (const auto* flag = found->second.as_boolean(); flag != nullptr && flag->get()) {
      out.requiresOpenAIAuth = true;
      out.requiresOpenAIAuthWhere = positionOf(found->first, found->second);
    }
  }
  return out;
}

void collectMultiLineStrings(const toml::node& node, std::vector<tomlLineSpan>& out) {
  if (const auto* table = node.as_table()) {
    for (const auto& entry : *table) collectMultiLineStrings(entry.second, out);
  } else if (const auto* array = node.as_array()) {
    for (const toml::node& element : *array) collectMultiLineStrings(element, out);
  } else if (node.is_string()) {
    const toml::source_region& region = node.source();
    if (region.end.line > region.begin.line) {
      out.push_back(
          {static_cast<std::size_t>(region.begin.line), static_cast<std::size_t>(region.end.line)});
    }
  }
}

// The parser builds the name in its "cannot redefine existing <type> '<name>'"
// message wrongly when the key is quoted (a quoted "abc" comes out as
// '"ababc" '), and the user reads that name inside our own sentence. So the
// name is taken again from the line the problem points at, as written there.

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Line `number` (from 1) of `text` without its line break; false when there
// is no such line.
bool lineOf(std::string_view text, std::size_t number, std::string_view& line) {
  if (number == 0) return false;
  std::size_t start = 0;
  for (std::size_t n = 1; n < number; ++n) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
  line = text.substr(start, text.find('\n', start) - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return true;
}

// The byte offset of `column` (counted in characters from 1, as the parser
// counts), or the line's end when the column is unknown or past it.
std::size_t offsetOfColumn(std::string_view line, std::size_t column) {
  if (column == 0) return line.size();
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte & 0xC0U) == 0x80U) continue;  // inside a UTF-8 sequence
    if (++characters == column) return i;
  }
  return line.size();
}

// The key of a key-value pair as written: the text before the last `=` ahead
// of the value the parser points at, back to the line's start or the `{` or
// `,` of an inline table, outside quotes and comments.
std::string_view writtenKey(std::string_view line, std::size_t column) {
  const std::size_t limit = offsetOfColumn(line, column);
  std::size_t start = 0;
  std::size_t keyStart = 0;
  std::size_t equals = std::string_view::npos;
  walkOutsideQuotes(line, [&](std::size_t i, char c) {
    if (i >= limit || c == '#') return false;
    if (c == '{' || c == ',') {
      start = i + 1;
    } else if (c == '=') {
      equals = i;
      keyStart = start;
    }
    return true;
  });
  if (equals == std::string_view::npos) return {};
  return trimmed(line.substr(keyStart, equals - keyStart));
}

// The name in a table header as written: between `[` (or `[[`) and the
// bracket that closes it outside quotes.
std::string_view writtenHeader(std::string_view line) {
  const std::string_view header = trimmed(line);
  if (!header.starts_with('[')) return {};
  const std::size_t open = header.starts_with("[[") ? 2 : 1;
  std::size_t close = std::string_view::npos;
  walkOutsideQuotes(header.substr(open), [&](std::size_t i, char c) {
    if (c != ']') return true;
    close = i;
    return false;
  });
  if (close == std::string_view::npos) return {};
  return trimmed(header.substr(open, close));
}

// The parser's description with a garbled quoted name replaced by the key as
// the line it points at has it; unchanged when that line cannot be read so.
std::string describedProblem(std::string_view text, std::string_view description, tomlPosition at) {
  // The parser names its own setting; Codex's limit is on the containers.
  if (description.find("(TOML_MAX_NESTED_VALUES)") != std::string_view::npos) {
    return std::string(nestingProblem);
  }
  std::string out(description);
  constexpr std::string_view redefinition = "cannot redefine existing ";
  const std::size_t said = description.find(redefinition);
  if (said == std::string_view::npos) return out;
  const std::size_t open = description.find('\'', said + redefinition.size());
  const std::size_t close = description.rfind('\'');
  if (open == std::string_view::npos || close <= open) return out;
  const std::string_view named = description.substr(open + 1, close - open - 1);
  // Only a quoted key comes out garbled; a bare one is named right already.
  if (named.find_first_of("\"'") == std::string_view::npos) return out;
  std::string_view line;
  if (!lineOf(text, at.line, line)) return out;
  const bool header = description.find("table header") != std::string_view::npos;
  const std::string_view written = header ? writtenHeader(line) : writtenKey(line, at.column);
  // What was read must be a quoted key too, ending as the parser's name does.
  if (written.find_first_of("\"'") == std::string_view::npos ||
      written.back() != trimmed(named).back()) {
    return out;
  }
  out.replace(open + 1, named.size(), written);
  return out;
}

// Byte offsets of the parser's positions (lines from 1, columns in
// characters from 1), indexed at the first question. Within a line, the
// bytes up to its first one outside ASCII are counted directly, and past it
// from the nearest checkpoint, so that many questions about one long line
// stay linear.
constexpr std::size_t checkpointStep = 64;  // characters between checkpoints

struct sourceMap {
  std::string_view text;
  std::vector<std::size_t> lineStarts;
  std::vector<std::size_t> firstWide;  // of each line: its first byte >= 0x80, or its end
  // The offset of every checkpointStep-th character of each line from its
  // first such byte on; those of line n (from 0) from marks[firstMark[n]].
  std::vector<std::size_t> marks;
  std::vector<std::size_t> firstMark;
};

bool startsCharacter(char c) {
  return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
}

void indexLines(sourceMap& map) {
  std::size_t start = 0;
  std::size_t wide = std::string_view::npos;
  std::size_t characters = 0;  // from `wide` on
  map.firstMark.push_back(0);
  for (std::size_t i = 0; i <= map.text.size(); ++i) {
    if (i == map.text.size() || map.text[i] == '\n') {
      map.lineStarts.push_back(start);
      map.firstWide.push_back(wide == std::string_view::npos ? i : wide);
      map.firstMark.push_back(map.marks.size());
      start = i + 1;
      wide = std::string_view::npos;
      continue;
    }
    if (wide == std::string_view::npos) {
      if (static_cast<unsigned char>(map.text[i]) < 0x80U) continue;
      wide = i;
      characters = 0;
    }
    if (startsCharacter(map.text[i]) && characters++ % checkpointStep == 0) map.marks.push_back(i);
  }
}

std::size_t offsetOf(sourceMap& map, const toml::source_position& at) {
  if (map.lineStarts.empty()) indexLines(map);
  if (at.line == 0 || at.line > map.lineStarts.size()) return map.text.size();
  const std::size_t line = at.line - 1;
  const std::size_t start = map.lineStarts[line];
  const std::size_t direct = start + (at.column == 0 ? 0 : at.column - 1);
  const std::size_t wide = map.firstWide[line];
  if (direct <= wide) return std::min(direct, map.text.size());
  const std::size_t end =
      line + 1 < map.lineStarts.size() ? map.lineStarts[line + 1] - 1 : map.text.size();
  // Past a byte beyond ASCII, so the line has a checkpoint at least.
  const std::size_t wanted = direct - wide;  // characters from `wide` on
  const std::size_t count = map.firstMark[line + 1] - map.firstMark[line];
  const std::size_t mark = std::min(wanted / checkpointStep, count - 1);
  std::size_t characters = mark * checkpointStep;  // the one starting at `i`
  std::size_t i = map.marks[map.firstMark[line] + mark];
  while (characters < wanted && i < end) {
    ++i;
    while (i < end && !startsCharacter(map.text[i])) ++i;
    ++characters;
  }
  return i;
}

std::string_view textOf(sourceMap& map, const toml::source_region& region) {
  const std::size_t from = offsetOf(map, region.begin);
  const std::size_t to = std::max(from, offsetOf(map, region.end));
  return map.text.substr(from, to - from);
}

bool isBareKeyByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// A basic string's source (quotes included) holding \e or \x.
bool holdsNewerEscape(std::string_view written) {
  if (!written.starts_with('"')) return false;
  for (std::size_t i = 0; i + 1 < written.size(); ++i) {
    if (written[i] != '\\') continue;
    if (written[i + 1] == 'e' || written[i + 1] == 'x') return true;
    ++i;
  }
  return false;
}

// "HH:MM" not followed by ":SS", at `at` of a time's or date-time's source.
bool lacksSeconds(std::string_view written, std::size_t at) {
  constexpr std::size_t hoursAndMinutes = 5;
  return written.size() >= at + hoursAndMinutes &&
         (written.size() == at + hoursAndMinutes || written[at + hoursAndMinutes] != ':');
}

// An array written as [[headers]], not as a value.
bool isArrayOfTables(const toml::array& array) {
  if (array.empty()) return false;
  return std::all_of(array.begin(), array.end(), [](const toml::node& element) {
    const auto* table = element.as_table();
    return table != nullptr && !table->is_inline();
  });
}

// True when an inline table, from its '{' to its '}', needs TOML 1.1: a line
// break or a comment directly inside it (its values' strings and arrays may
// run over lines in TOML 1.0; an inline table inside is judged on its own),
// or a comma after its last value. The parser took the text, so it is TOML.
bool isNewerInlineTable(std::string_view table, bool overLines) {
  const std::size_t close = table.size() - 1;
  const std::size_t last = table.find_last_not_of(" \t\r\n", close - 1);
  if (last != std::string_view::npos && table[last] == ',') return true;
  if (!overLines) return false;
  std::size_t depth = 0;  // arrays and inline tables open inside
  for (std::size_t i = 1; i < close; ++i) {
    const char c = table[i];
    if (c == '"' || c == '\'') {
      const std::size_t quotes =
          table.substr(i, 3).find_first_not_of(c) == std::string_view::npos ? 3 : 1;
      const std::string_view delimiter = table.substr(i, quotes);
      std::size_t j = i + quotes;
      while (j < close && table.substr(j, quotes) != delimiter)
        j += c == '"' && table[j] == '\\' ? 2 : 1;
      i = j + quotes - 1;
      // A long string's closing quotes may follow up to two of its own.
      for (int more = 0; quotes == 3 && more < 2 && i + 1 < close && table[i + 1] == c; ++more) ++i;
    } else if (c == '#') {
      if (depth == 0) return true;
      i = std::min(table.find('\n', i), close);
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '\n' && depth == 0) {
      return true;
    }
  }
  return false;
}

// What the walk finds: the first refusal and the first TOML 1.1 form.
struct walkFindings {
  std::string_view problem;  // one of the texts above
  tomlPosition problemAt;
  tomlPosition newerAt;
};

bool before(const tomlPosition& a, const tomlPosition& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

void refuse(walkFindings& found, std::string_view problem, const toml::source_region& region) {
  const tomlPosition at = positionOf(region);
  if (!found.problem.empty() && !before(at, found.problemAt)) return;
  found.problem = problem;
  found.problemAt = at;
}

void noteNewer(walkFindings& found, const toml::source_region& region) {
  const tomlPosition at = positionOf(region);
  if (found.newerAt.line == 0 || before(at, found.newerAt)) found.newerAt = at;
}

void checkKey(sourceMap& map, const toml::key& key, bool checkBare, bool checkEscapes,
              walkFindings& found) {
  if (!checkBare && !checkEscapes) return;
  const std::string_view written = textOf(map, key.source());
  const bool quoted = written.starts_with('"') || written.starts_with('\'');
  if (checkBare && !quoted && !std::all_of(key.str().begin(), key.str().end(), isBareKeyByte)) {
    refuse(found,
           "Error while parsing key: a bare key may only hold ASCII letters, digits, '-' and '_' "
           "(quote the key)",
           key.source());
  }
  if (checkEscapes && holdsNewerEscape(written)) noteNewer(found, key.source());
}

void checkValue(sourceMap& map, const toml::node& node, bool checkEscapes, walkFindings& found) {
  switch (node.type()) {
    case toml::node_type::floating_point: {
      std::string_view written = textOf(map, node.source());
      if (written.starts_with('+') || written.starts_with('-')) written.remove_prefix(1);
      if (written.starts_with("0x") || written.starts_with("0X")) {
        refuse(found,
               "Error while parsing floating-point: hexadecimal floating-point values are not "
               "supported",
               node.source());
      }
      break;
    }
    case toml::node_type::string:
      if (checkEscapes && holdsNewerEscape(textOf(map, node.source()))) {
        noteNewer(found, node.source());
      }
      break;
    case toml::node_type::time:
      if (lacksSeconds(textOf(map, node.source()), 0)) noteNewer(found, node.source());
      break;
    case toml::node_type::date_time: {
      constexpr std::size_t timeAt = 11;  // after "YYYY-MM-DD" and 'T' or ' '
      if (lacksSeconds(textOf(map, node.source()), timeAt)) noteNewer(found, node.source());
      break;
    }
    default: break;
  }
}

// True when `key` is the part after `parent` in one dotted key or header:
// on the same line with only blanks and one dot between them. A table named
// again later keeps the key of its first definition, so a header or dotted
// key that goes on from an existing table counts from where it left it.
bool continuesKey(sourceMap& map, const toml::key& parent, const toml::key& key) {
  if (key.source().begin.line != parent.source().end.line) return false;
  const std::size_t from = offsetOf(map, parent.source().end);
  const std::size_t to = offsetOf(map, key.source().begin);
  if (to <= from) return false;
  const std::string_view between = map.text.substr(from, to - from);
  return std::count(between.begin(), between.end(), '.') == 1 &&
         between.find_first_not_of(" \t.") == std::string_view::npos;
}

// One walk over every node, without recursion (a file may nest tables deeply
// through its headers). `depth` counts the arrays and inline tables a value
// stands in; `parts` the parts of the dotted key or header that names it.
walkFindings walkNodes(std::string_view text, const toml::table& root) {
  sourceMap map{text, {}, {}, {}, {}};
  walkFindings found;
  // Only a text with such bytes can hold what these look for.
  const bool checkBare = std::any_of(text.begin(), text.end(), [](char c) {
    return c == '+' || static_cast<unsigned char>(c) >= 0x80U;
  });
  const bool checkEscapes =
      text.find("\\e") != std::string_view::npos || text.find("\\x") != std::string_view::npos;
  struct item {
    const toml::node* node;
    std::size_t depth;
    const toml::key* key;  // the key the node stands under; null for the root
    std::size_t parts;
  };
  std::vector<item> pending{{&root, 0, nullptr, 0}};
  while (!pending.empty()) {
    const item current = pending.back();
    pending.pop_back();
    const toml::node& node = *current.node;
    std::size_t depth = current.depth;
    if (const auto* table = node.as_table()) {
      if (table->is_inline()) {
        if (++depth > nestingLimit) {
          refuse(found, nestingProblem, table->source());
          continue;
        }
        const toml::source_region& region = table->source();
        if (isNewerInlineTable(textOf(map, region), region.end.line != region.begin.line)) {
          noteNewer(found, region);
        }
      }
      for (const auto& [key, child] : *table) {
        checkKey(map, key, checkBare, checkEscapes, found);
        const bool goesOn = current.key != nullptr && continuesKey(map, *current.key, key);
        const std::size_t parts = goesOn ? current.parts + 1 : 1;
        if (parts > keyPartLimit) {
          refuse(found, keyPartsProblem, key.source());
          continue;
        }
        pending.push_back({&child, depth, &key, parts});
      }
    } else if (const auto* array = node.as_array()) {
      if (!isArrayOfTables(*array) && ++depth > nestingLimit) {
        refuse(found, nestingProblem, array->source());
        continue;
      }
      for (const toml::node& element : *array) {
        pending.push_back({&element, depth, current.key, current.parts});
      }
    } else {
      checkValue(map, node, checkEscapes, found);
    }
  }
  return found;
}

}  // namespace

tomlDocument readToml(std::string_view text) {
  tomlDocument out;
  // The parser would skip a byte-order mark, but its callers have taken off
  // the one a file may have; another one ends up inside the merged text.
  if (text.starts_with("\xEF\xBB\xBF")) {
    out.problem = "unexpected byte-order mark (U+FEFF)";
    out.problemAt = {1, 1};
    return out;
  }
  toml::parse_result result = toml::parse(text);
  if (!result) {
    out.problemAt = positionOf(result.error().source());
    out.problem = describedProblem(text, result.error().description(), out.problemAt);
    return out;
  }
  const toml::table& root = result.table();
  walkFindings found = walkNodes(text, root);
  if (!found.problem.empty()) {
    out.problem = std::string(found.problem);
    out.problemAt = found.problemAt;
    return out;
  }
  out.parsed = true;
  out.newerSyntaxAt = found.newerAt;
  collectMultiLineStrings(root, out.multiLineStrings);
  out.modelProvider = stringAt(root, "model_provider");
  out.profile = stringAt(root, "profile");
  out.model = stringAt(root, "model");
  out.allowedModelProviders = stringListAt(root, "allowed_model_providers");

  const auto providers = root.find("model_providers");
  if (providers == root.end()) return out;
  out.hasProviders = true;
  out.providersWhere = positionOf(providers->first, providers->second);
  const toml::table* table = providers->second.as_table();
  if (table == nullptr) return out;
  out.providersIsTable = true;
  out.providersIsInline = table->is_inline();
  for (const auto& [key, node] : *table) out.providers.push_back(providerFrom(key, node));
  // No two entries stand at one place: a plain sort keeps nothing to settle.
  std::sort(out.providers.begin(), out.providers.end(),
            [](const tomlProvider& a, const tomlProvider& b) { return before(a.where, b.where); });
  return out;
}

bool isRedefinition(std::string_view problem) {
  return problem.find("redefine") != std::string_view::npos;
}

}  // namespace keywright
