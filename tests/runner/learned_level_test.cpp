// The fast level a machine learns, followed through two real runs of zelbench into one output
// folder and one history: the first run finds it in its own probes and keeps it in
// machine-state.tsv, the second judges its rounds by it, and each says which level it used in its
// report, its results.json and its history entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "history.h"
#include "machine_state_file.h"
#include "mode_table.h"
#include "pinning.h"
#include "support/child.h"
#include "support/temp_folder.h"
#include "text.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// What a user sees of one run's machine state: the report's line and results.json's object.
struct SeenState {
  std::string line;      // the report's "machine state: ..." line
  std::string json;      // results.json's "machine_state" object, as written
  std::string identity;  // the machine's identity in results.json
};

// The text after the first occurrence of opening, up to the next closing; empty without one.
std::string between(const std::string &text, const std::string &opening, char closing) {
  size_t start = text.find(opening);
  if (start == std::string::npos) return "";
  start += opening.size();
  return text.substr(start, text.find(closing, start) - start);
}

// A field of the flat machine_state object, as written.
std::string field(const std::string &object, const std::string &key) {
  std::string value = between(object, "\"" + key + "\": ", ',');
  return value.substr(0, value.find('}'));
}

// A level as the report's state line writes it: milliseconds to two places.
std::string in_ms(double level_s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", level_s * 1e3);
  return text;
}

// A scratch folder with a manifest of one workload whose reference and build both run the
// well-behaved fake, beside the suite's mode table; every run goes to one output folder and one
// history.
class LearnedLevelAcrossRuns : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ + "/bin");
    fs::copy_file(ZEL_MODE_TABLE, folder_ + "/modes.tsv");
    for (const char *name : {"fibonacci-reference", "fibonacci-collected"}) {
      fs::create_symlink(std::string(ZEL_FAKE_DIR) + "/ok", folder_ + "/bin/" + name);
    }
    std::ofstream(folder_ + "/programs.tsv") << "fibonacci-reference\tfibonacci\treference\t42\n"
                                                "fibonacci-collected\tfibonacci\tcollected\t42\n";
  }

  // Runs zelbench for that many rounds into the shared folders and returns what it showed.
  SeenState run(int rounds) {
    test::ChildResult result = test::run_child(
        {.argv = {ZELBENCH, "--manifest", folder_ + "/programs.tsv", "--bin", folder_ + "/bin",
                  "--warmup", "1", "--rounds", std::to_string(rounds), "--budget", "0", "--output",
                  results_, "--history", history_}});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::ostringstream text;
    text << std::ifstream(results_ + "/results.json").rdbuf();
    const std::string json = text.str();
    return SeenState{"machine state: " + between(result.out, "machine state: ", '\n'),
                     between(json, "\"machine_state\": {", '}'),
                     between(json, "\"identity\": \"", '"')};
  }

  // A file of a history entry.
  std::string entry_file(const HistoryEntry &entry, const std::string &name) const {
    std::ostringstream text;
    text << std::ifstream(history_ + "/" + entry.name + "/" + name).rdbuf();
    return text.str();
  }

  test::TempFolder temp_;
  std::string folder_ = temp_.path.string();
  std::string results_ = folder_ + "/results", history_ = folder_ + "/history";
};

// The second run's state line, its results.json and its history entry (its entry.tsv and the
// results.json it keeps) name the level the first run kept, and the history judges the entry's
// rounds by that level as the run did. The first run has eight times the rounds of the second, so
// its many probes usually show the lower level; where the second run's own probes still show a
// lower one, it judges by its own and says the learned one was above it.
TEST_F(LearnedLevelAcrossRuns, SecondRunJudgesByTheLevelTheFirstRunKept) {
  const std::string state_file = results_ + "/" + machine_state_file;
  SeenState first = run(48);
  std::vector<MachineStateRow> rows = read_machine_state(state_file);
  ASSERT_EQ(rows.size(), 1u);
  const MachineStateRow kept = rows[0];
  EXPECT_EQ(kept.machine, first.identity + " · " + state_probe_design);
  EXPECT_NE(first.line.find("fast level " + in_ms(kept.level_s) +
                            " ms, this run's own (no earlier run on this machine))"),
            std::string::npos)
      << first.line;
  EXPECT_EQ(level_in(field(first.json, "level_s")), kept.level_s) << first.json;
  EXPECT_EQ(field(first.json, "learned_runs"), "0") << first.json;

  SeenState second = run(6);
  rows = read_machine_state(state_file);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].level_s, kept.level_s);
  EXPECT_EQ(rows[1].machine, kept.machine);
  const double own = rows[1].level_s;  // the level the second run's probes showed on their own
  const bool learned = kept.level_s <= own;
  const double used = learned ? kept.level_s : own;
  const std::string source = learned ? "learned over 1 earlier run on this machine"
                                     : "this run's own, below the one 1 earlier run on this "
                                       "machine learned";
  EXPECT_NE(second.line.find("fast level " + in_ms(used) + " ms, " + source + ")"),
            std::string::npos)
      << second.line;
  EXPECT_EQ(level_in(field(second.json, "level_s")), used) << second.json;
  EXPECT_EQ(field(second.json, "learned_runs"), learned ? "1" : "0") << second.json;

  std::vector<std::string> warnings;
  std::vector<HistoryEntry> entries =
      read_history(history_, read_mode_table(folder_ + "/modes.tsv"), warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{});
  ASSERT_EQ(entries.size(), 2u);
  auto entry_level = [&](const HistoryEntry &entry) {
    return level_in(between(entry_file(entry, "entry.tsv"), "\nfast_level_s\t", '\n'));
  };
  EXPECT_EQ(entry_level(entries[0]), kept.level_s);
  EXPECT_EQ(entry_level(entries[1]), used);
  EXPECT_EQ(between(entry_file(entries[1], "results.json"), "\"machine_state\": {", '}'),
            second.json);
  // Read back, the entry's rounds are judged by the level its run used, learned over as many runs
  // as the run reported.
  const StateSummary &charted = entries[1].analysis.state;
  EXPECT_EQ(charted.level_s, used);
  EXPECT_EQ(charted.learned_runs, learned ? 1 : 0);
  EXPECT_EQ(entries[0].analysis.state.learned_runs, 0);
  EXPECT_EQ(text::shortest_decimal(charted.threshold_s), field(second.json, "threshold_s"));
  EXPECT_EQ(text::shortest_decimal(charted.fast_share), field(second.json, "fast_share"));
}

}  // namespace
}  // namespace zel
