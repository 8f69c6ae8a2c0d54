// How keywright-cli doctor prints a diagnosis for a person: the folder, one
// line per finding with as much of its place as is known, then the verdict.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/doctor.h"

namespace keywright {
namespace {

constexpr std::string_view home = "/home/u/.codex";
constexpr std::string_view file = "/home/u/.codex/config.toml";

codexHomeState homeState() {
  codexHomeState state;
  state.codexHome = std::string(home);
  state.configPath = std::string(file);
  return state;
}

TEST(DoctorReport, EachFindingNamesItsPlace) {
  struct row {
    std::string_view name;
    finding found;
    std::string_view line;  // the finding's line of the report
  };
  const row rows[] = {
      {"file, line and column",
       {findingLevel::error, findingKind::tomlError, std::string(file), 3, 7, "坏了"},
       "错误：/home/u/.codex/config.toml 第 3 行第 7 列：坏了"},
      {"file and line",
       {findingLevel::note, findingKind::noModel, std::string(file), 12, 0, "看看"},
       "提示：/home/u/.codex/config.toml 第 12 行：看看"},
      {"file alone",
       {findingLevel::error, findingKind::noBlocks, std::string(file), 0, 0, "没有"},
       "错误：/home/u/.codex/config.toml：没有"},
      {"a column without its line is not shown",
       {findingLevel::error, findingKind::noBlocks, std::string(file), 0, 4, "没有"},
       "错误：/home/u/.codex/config.toml：没有"},
      {"neither file nor line",
       {findingLevel::note, findingKind::codexRunning, "", 0, 0, "在运行"},
       "提示：在运行"},
      {"a text that looks like a place is printed as it is",
       {findingLevel::note, findingKind::homeDiffers, "C:\\{file}", 0, 0, "{place}{text}"},
       "提示：C:\\{file}：{place}{text}"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    diagnosis found;
    found.findings.push_back(r.found);
    const std::string report = doctorReport(homeState(), found);
    std::string wanted = "\n";
    wanted += r.line;
    wanted += '\n';
    EXPECT_NE(report.find(wanted), std::string::npos) << report;
  }
}

TEST(DoctorReport, FolderFindingsAndVerdict) {
  struct row {
    std::string_view name;
    std::vector<finding> findings;
    std::string_view report;
  };
  const row rows[] = {
      {"nothing found",
       {},
       "检查的 Codex 目录：/home/u/.codex\n\n没有发现问题。\n\n"
       "结论：Codex 会加载这份配置，并通过网关工作（修改后请重启 Codex）。\n"},
      {"a note leaves the verdict good",
       {{findingLevel::note, findingKind::codexRunning, "", 0, 0, "在运行"}},
       "检查的 Codex 目录：/home/u/.codex\n\n提示：在运行\n\n"
       "结论：Codex 会加载这份配置，并通过网关工作（修改后请重启 Codex）。\n"},
      {"an error turns it",
       {{findingLevel::note, findingKind::codexRunning, "", 0, 0, "在运行"},
        {findingLevel::error, findingKind::noBlocks, std::string(file), 0, 0, "没有"}},
       "检查的 Codex 目录：/home/u/.codex\n\n提示：在运行\n"
       "错误：/home/u/.codex/config.toml：没有\n\n"
       "结论：Codex 现在不会按 Keywright 的配置通过网关工作，请先处理上面标为“错误”的问题。\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    diagnosis found;
    found.findings = r.findings;
    EXPECT_EQ(doctorReport(homeState(), found), r.report);
  }
}

}  // namespace
}  // namespace keywright
