/*
 * Builds the texts purely by appending to a string, so the same argument gives the same text. The
 * file-like generators start from fixed parts, add numbered sections until the requested size is
 * nearly reached, and close with the provider block or its end marker; the others repeat one line
 * or fragment. A size is a target: pieces are appended whole, so the result can run past it, and a
 * very small size still gets all the fixed parts.
 */
#include "config_inputs.h"

#include <string_view>

namespace keywright::bench {

namespace {

// The token differs from the key the benchmarks merge in, so this block cannot already hold the
// new one. codexEditedConfig cuts it at the end marker, so nothing else may follow that marker
// here.
constexpr std::string_view oldProviderBlock =
    "# >>> keywright:provider >>>\n"
    "# Written by Keywright. Re-running the tool safely replaces this managed block.\n"
    "[model_providers.newapi]\n"
    "name = \"NewAPI\"\n"
    "base_url = \"https://newapi.example.com/v1\"\n"
    "experimental_bearer_token = \"sk-old\"\n"
    "wire_api = \"responses\"\n"
    "# <<< keywright:provider <<<\n\n";

// The root block has to stand above the first table header; below it, model_provider would belong
// to that table. The openai line sets the same key a second time, which TOML forbids, so
// loadableConfig takes it out.
constexpr std::string_view preamble =
    "# Codex configuration\n"
    "# See the documentation for every key.\n"
    "model = \"gpt-5-codex\"\n"
    "model_reasoning_effort = \"high\"\n"
    "approval_policy = \"on-request\"\n"
    "sandbox_mode = \"workspace-write\"\n"
    "model_provider = \"openai\"\n"
    "\n"
    "# >>> keywright:root >>>\n"
    "# Written by Keywright. This only selects the NewAPI provider; model choice stays in Codex.\n"
    "model_provider = \"newapi\"\n"
    "# <<< keywright:root <<<\n"
    "\n"
    "[shell_environment_policy]\n"
    "inherit = \"core\"\n"
    "exclude = [\"AWS_*\", \"AZURE_*\"]\n"
    "\n";

// The number is part of the table names, so no table is defined twice as long as the caller counts
// up.
std::string section(std::size_t n) {
  const std::string id = std::to_string(n);
  std::string s;
  s += "# Profile " + id + ": a faster model for small edits.\n";
  s += "[profiles.p" + id + "]\n";
  s += "model = \"gpt-5-mini\"\n";
  s += "model_provider = \"newapi\"\n";
  s += "approval_policy = \"never\"\n";
  s += "model_reasoning_summary = \"concise\"\n\n";
  s += "[mcp_servers.server" + id + "]\n";
  s += "command = \"npx\"\n";
  s += "args = [\n  \"-y\",\n  \"@example/mcp-server-" + id + "\",\n  \"--port\", \"" + id +
       "\",\n]\n";
  s += "env = { API_TOKEN = \"tok-" + id + "\", REGION = \"eu-west-1\" }\n";
  s += "startup_timeout_sec = 20\n\n";
  // Sections 5, 13, 21 and so on also bring a provider table outside the managed blocks.
  if (n % 8 == 5) {
    s += "[model_providers.local" + id +
         "]\n"
         "name = \"Local\"\nbase_url = \"http://localhost:11434/v1\"\n\n";
  }
  return s;
}

}  // namespace

std::string realisticConfig(std::size_t size) {
  std::string text;
  text.reserve(size + kilobyte);
  text += preamble;
  // Both loops share this counter; starting again at 0 would repeat the table names of the first
  // half.
  std::size_t n = 0;
  // A stale provider block half-way (an old copy moved by hand) and the one
  // an earlier run appended at the end.
  while (text.size() < size / 2) text += section(n++);
  text += oldProviderBlock;
  while (text.size() + oldProviderBlock.size() < size) text += section(n++);
  text += oldProviderBlock;
  return text;
}

std::string loadableConfig(std::size_t size) {
  std::string text(preamble);
  text.erase(text.find("model_provider = \"openai\"\n"),
             std::string_view("model_provider = \"openai\"\n").size());
  text.reserve(size + kilobyte);
  std::size_t n = 0;
  while (text.size() + oldProviderBlock.size() < size) text += section(n++);
  text += oldProviderBlock;
  return text;
}

std::string codexEditedConfig(std::size_t size) {
  constexpr std::string_view rootBlock =
      "# >>> keywright:root >>>\n"
      "# Written by Keywright. This only selects the NewAPI provider; model choice stays in "
      "Codex.\n"
      "model_provider = \"newapi\"\n"
      "model = \"gpt-5.1\"\n"
      "model_reasoning_effort = \"high\"\n"
      "# <<< keywright:root <<<\n";
  std::string block(oldProviderBlock);
  // With its end marker cut off the block stays open, so the keys and sections added next fall
  // inside it.
  block.erase(block.find("# <<< keywright:provider <<<"));
  std::string text(rootBlock);
  text.reserve(size + kilobyte);
  text += block;
  text += "request_max_retries = 4\nstream_idle_timeout_ms = 300000\n\n";
  // The loop keeps 64 bytes free for the closing marker, which takes 30 with its line breaks.
  std::size_t n = 0;
  while (text.size() + 64 < size) text += section(n++);
  text += "# <<< keywright:provider <<<\n\n";
  return text;
}

std::string unclosedStartMarkers(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "# >>> keywright:root >>>\n";
  return text;
}

std::string singleLine(std::size_t size) {
  // One piece is 51 bytes, so the line ends at most 50 bytes past the requested size.
  constexpr std::string_view piece = "model_provider = \"x\" # >>> keywright:root >>> \t[t] ";
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  return text;
}

std::string modelProviderLines(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "model_provider = \"x\"\n";
  return text;
}

}  // namespace keywright::bench
