/*
 * Turns the command line into an Options value and builds the help text that describes it.
 * parse_options walks the arguments once: flags are set directly, while an option with a value is
 * looked up in a table of setters, which check the text and store it. Rules that involve two
 * options are applied after the walk, so the order of the arguments does not affect them. Bad
 * input is reported by throwing InputError with the option or argument at fault in the message.
 * The help takes its defaults, limits, metric names and result file names from the constants and
 * tables the program declares, but its prose and its list of options are written by hand, so a new
 * option needs an entry in both places.
 */
#include "analysis.h"
#include "options.h"
#include "pinning.h"
#include "report_lines.h"
#include "result_files.h"
#include "text.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace zel {
namespace {

// Reads the whole text as a T of at least smallest; expected says what is wanted.
template <typename T>
T number(const char *option, const std::string &text, T smallest, const char *expected) {
  T value{};
  // from_chars skips no blanks, takes no leading '+' and ignores the locale, so " 5" and "+5" are
  // refused and the decimal sign is always a dot.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses text with something left over: "10x", or "1.5" read as an int, which
  // stops at the dot. Writing !(value >= smallest) instead of value < smallest also refuses "nan",
  // since every comparison with NaN is false. from_chars accepts "inf" for a double, so isfinite
  // has to turn it away; the cast lets the same line compile for the integer types, where it
  // always holds.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !(value >= smallest) || !std::isfinite(static_cast<double>(value))) {
    throw InputError(std::string(option) + ": expected " + expected + ", got '" + text + "'");
  }
  return value;
}

// A file or folder as given: an empty text names none (the folder "" + "/" + name would be the
// root folder's file).
std::string path(const char *option, const std::string &text) {
  // Only empty text is refused here; whether the path exists is not looked at.
  if (text.empty()) throw InputError(std::string(option) + ": expected a path, got ''");
  return text;
}

using Setter = std::function<void(Options &, const std::string &)>;

// Maps each option that takes a value to the code that checks and stores it. Names match exactly,
// so abbreviations are unknown options. The map is built on the first call and shared afterwards.
// Given twice, an option keeps its last value, except --filter, which accumulates.
const std::map<std::string, Setter> &valued_options() {
  static const std::map<std::string, Setter> setters{
      {"--filter",
       [](Options &o, const std::string &v) {
         for (const std::string &term : text::split(v, ',')) {
           // Terms before the empty one have been stored by now, but the throw leaves
           // parse_options, whose local Options is discarded, so no caller sees half a filter
           // list.
           if (term.empty()) throw InputError("--filter: empty filter term in '" + v + "'");
           o.filters.push_back(term);
         }
       }},
      {"--rounds",
       [](Options &o, const std::string &v) {
         // The type of the bound picks the type that is parsed: 1 makes this an int, so "2.5" is
         // refused.
         o.min_rounds = number("--rounds", v, 1, "a whole number of at least 1");
       }},
      {"--budget",
       [](Options &o, const std::string &v) {
         // The bound must stay 0.0 and not 0: with an int bound T would be int and a budget of
         // "1.5" would be refused.
         o.budget_s = number("--budget", v, 0.0, "a number of seconds");
       }},
      {"--precision",
       [](Options &o, const std::string &v) {
         o.precision_percent = number("--precision", v, 0.0, "a percentage");
       }},
      {"--warmup",
       [](Options &o, const std::string &v) {
         o.warmup = number("--warmup", v, 0, "a whole number");
       }},
      {"--timeout",
       [](Options &o, const std::string &v) {
         // number() accepts the bound itself, so 0.0 here would let a timeout of zero through.
         // With 0.001 the shortest timeout is one millisecond.
         o.timeout_s = number("--timeout", v, 0.001, "a positive number of seconds");
       }},
      {"--pin",
       [](Options &o, const std::string &v) {
         // Assigned on every --pin, so a later "--pin 3" cancels an earlier "--pin none". Only the
         // exact word counts: "None" goes on to number() and is refused.
         o.pin_none = v == "none";
         if (!o.pin_none) o.pin_cpu = number("--pin", v, 0, "a CPU number or 'none'");
       }},
      {"--seed",
       [](Options &o, const std::string &v) {
         // The type is spelled out because a plain 0 would deduce int and refuse larger seeds. As
         // T is unsigned, from_chars does not accept a minus sign, so "-1" fails to parse and does
         // not wrap around.
         o.seed = number<std::uint64_t>("--seed", v, 0, "a whole number");
       }},
      {"--output", [](Options &o, const std::string &v) { o.output_dir = path("--output", v); }},
      {"--compare", [](Options &o, const std::string &v) { o.compare = path("--compare", v); }},
      {"--history", [](Options &o, const std::string &v) { o.history = path("--history", v); }},
      {"--fail-on-regression",
       [](Options &o, const std::string &v) {
         o.fail_on_regression = number("--fail-on-regression", v, 0.0, "a percentage");
       }},
      {"--manifest", [](Options &o, const std::string &v) { o.manifest = path("--manifest", v); }},
      {"--bin", [](Options &o, const std::string &v) { o.bin_dir = path("--bin", v); }},
      {"--against", [](Options &o, const std::string &v) { o.against = path("--against", v); }},
      {"--metric", [](Options &o, const std::string &v) {
         std::optional<Metric> metric = metric_named(v);
         if (!metric) {
           // The accepted names come from metric_words, which the help also lists, so the two
           // cannot drift apart.
           throw InputError("--metric: expected " + names_in(metric_words, " or ") + ", got '" + v +
                            "'");
         }
         o.metric = *metric;
       }}};
  return setters;
}

// A default as the help shows it: "90", "0.5".
std::string shown(double value) {
  return text::shortest_decimal(value);
}

// The result files' names, wrapped in the column of the options' descriptions.
std::string result_file_names() {
  // 24 is the column where descriptions start in the raw text of help_text; a change of that
  // layout has to be made here too.
  const std::string indent(24, ' ');
  const size_t width = 96;  // where the help's lines end
  std::string text, line = indent;
  const std::vector<ResultFile> &files = result_files();
  for (size_t i = 0; i < files.size(); i++) {
    // The comma is joined to the name before measuring, so it counts towards the width and never
    // starts a line.
    std::string name = files[i].name + std::string(i + 1 < files.size() ? "," : "");
    // The 1 is the space before the name. A line of 80 characters takes a name of 15 (80 + 1 + 15
    // = 96) but wraps before one of 16. The first test keeps a name too long for any line from
    // leaving a blank line above it: it is placed alone and runs over.
    if (line.size() > indent.size() && line.size() + 1 + name.size() > width) {
      text += line + "\n";
      line = indent;
    }
    line += (line.size() > indent.size() ? " " : "") + name;
  }
  // The last line is still pending when the loop ends. Its newline matters, because help_text
  // continues straight after it with the --history entry.
  return text + line + "\n";
}

}  // namespace

// Expects the arguments without the program's name, which would be refused as an unknown option.
// --help only sets a flag: the arguments after it are still checked and can still throw.
Options parse_options(const std::vector<std::string> &args) {
  Options options;
  bool budget_given = false;
  for (size_t i = 0; i < args.size(); i++) {
    std::string name = args[i], value;
    bool inline_value = false;
    // Only names starting with "--" are split, and at the first '=', so "--output=a=b" gives the
    // value "a=b", while "-h=x" stays whole and ends up unknown.
    if (size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      // The value has to be taken first, since the next line cuts it off name.
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      // Kept apart from value because "--output=" has an empty value: it must reach the setter and
      // be refused there, not take the next argument in its place.
      inline_value = true;
    }
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--list" && !inline_value) {
      // "--list=x" does not come here; it is not in the table either, so it ends as an unknown
      // option.
      options.list = true;
    } else if (auto setter = valued_options().find(name); setter != valued_options().end()) {
      if (!inline_value) {
        if (i + 1 >= args.size()) throw InputError(name + ": missing value");
        // Advancing i consumes the value, so the loop does not read it again as an option.
        value = args[++i];
        // "--output --list" lacks its value rather than naming a folder "--list".
        if (value.rfind("--", 0) == 0) {
          throw InputError(name + ": missing value before the option '" + value +
                           "' (a value that begins with -- is given as " + name + "=VALUE)");
        }
      }
      setter->second(options, value);
      budget_given = budget_given || name == "--budget";
    } else {
      // Quotes args[i] and not name, so that the message shows the argument as typed, with any
      // "=value" part. i has not moved in this branch.
      throw InputError("unknown option '" + args[i] + "' (see --help)");
    }
  }
  if (options.against && options.compare) {
    throw InputError("--against and --compare cannot be used together");
  }
  if (options.fail_on_regression && !options.compare && !options.against) {
    throw InputError("--fail-on-regression needs --compare BASELINE or --against BIN_DIR");
  }
  // --against has its own default budget. The flag is needed because budget_s alone cannot tell an
  // omitted --budget from one that happens to equal the usual default, and a budget the user typed
  // must win, wherever it stood.
  if (options.against && !budget_given) options.budget_s = defaults::against_budget_s;
  return options;
}

std::string help_text() {
  // Line breaks and blanks inside the raw strings are printed as they stand. The characters )" end
  // a raw string, so the prose cannot contain them in a row. Each inserted value is a string
  // joined with +, and the text around it has to leave room, since only the result file names are
  // wrapped by code.
  return R"(Usage: zelbench [options]

Runs the suite's programs (the manifest's rows) in warm-up runs and then in rounds, and reports
each build's time against its workload's reference, the costs of the build modes and a score per
mode. The first rounds run every selected program, later ones only the programs of ratios still
wider than the precision; within a round a workload's programs run side by side, in an order
drawn from the seed.

Selection
  --filter TERM         a workload, a mode or a program name of the manifest (--list shows
                        them); repeat it or separate terms with commas. Every term adds the
                        programs it names: --filter fractal --filter matrix-unchecked selects
                        every fractal program and matrix-unchecked. The reference of each
                        selected build's workload is added, since ratios are taken to it.
  --list                print the selected programs and whether each is built, then exit;
                        programs added as references are marked "added"

Measurement
  --rounds N            at least N rounds of every program, whatever the budget; then rounds
                        of the programs whose ratios are still too wide follow until every
                        ratio's 95% interval lies within the precision or the budget is spent,
                        every )" +
         shown(defaults::sweep_every) + R"(th of them running every program again (not with
                        --against). Without it the minimum is )" +
         shown(defaults::min_rounds) + R"( rounds, or fewer where the
                        warm-up's times say they would take more than )" +
         shown(min_rounds_budget_share * 100) + R"(% of the budget, but
                        never fewer than )" +
         std::to_string(JudgeRules{}.min_state_rounds) + R"(, the fewest that make an estimate
  --precision PERCENT   the half-width every ratio's interval should reach, relative to its
                        estimate (default )" +
         shown(defaults::precision_percent) +
         R"(); 0 runs every program until the budget is spent
  --budget SECONDS      past the minimum rounds, no round starts that would end past this
                        time since the start (default )" +
         shown(defaults::budget_s) + R"(, )" + shown(defaults::against_budget_s) +
         R"( with --against)
  --warmup N            untimed runs per program before the rounds (default )" +
         shown(defaults::warmup) + R"(); they check
                        the output and give the first time estimates
  --timeout SECONDS     a run taking longer is killed with all it started (default )" +
         shown(defaults::timeout_s) + R"()
  --pin CPU|none        run on that CPU only (the runner's affinity, which the programs
                        inherit; no system setting is changed), or, with none, wherever the
                        system puts them. Without --pin, given two CPUs or more, the runner
                        follows the fast CPU: before each workload's block of runs it probes
                        up to )" +
         std::to_string(most_probed_cpus) + R"( of the CPUs it may use that others use least ()" +
         shown(choosing_passes) + R"( probes
                        of about 2 ms each) and pins itself to the fastest; the report says
                        how many blocks ran on each CPU and what the probes cost
  --seed N              the seed of the rounds' orders (default: random, always recorded)
  --metric )" +
         names_in(metric_words, "|") +
         R"(
                        what a run measures (default )" +
         metric_name(defaults::metric) + R"(). time: the rounds above.
                        instructions: each program runs once under valgrind's cachegrind (in
                        /, with an empty environment) and its executed instructions are
                        counted; counts are exact, so the ratios have no interval. The counted
                        builds lack AVX-512, which valgrind cannot decode: they come from
                        their own build tree (the default --bin is its bin/;
                        tools/run-suite.sh --metric instructions builds it), and the report
                        names their flags. --rounds, --precision, --budget, --warmup and
                        --pin do not apply

Results
  --output DIR          where the result files go (default: )" +
         defaults::output_folder + R"(/ beside zelbench):
)" + result_file_names() +
         R"(  --history DIR         also add the results to DIR as a new entry (named by UTC time, commit,
                        host and CPU) and draw every entry of DIR in DIR/index.html
  --compare BASELINE    compare each program with an earlier run: its results folder or its
                        runs.csv
  --against BIN_DIR     run each selected program (references too) a second time from BIN_DIR,
                        another build's folder of the same programs, back to back with the
                        current one in every round, and report each program's paired ratio
                        (current / against per round) with its 95% interval and verdict; a
                        program missing on a side fails the run. With --metric instructions
                        each program is counted once on each side and the report gives the
                        exact difference (current - against, and current / against) and the
                        parts it lies in; BIN_DIR must then hold counted builds too (as the
                        counted build tree's bin/ does). Not with --compare
  --fail-on-regression PERCENT
                        with --against, exit 1 when a program's paired ratio is above
                        1 + PERCENT/100 with its interval wholly above 1, or has no result
                        (too few pairs, state-limited) or is missing on a side; with
                        --metric instructions, when a program's count grows by more than
                        PERCENT or it is missing on a side.
                        With --compare, exit 1 when a program is slower by more than
                        PERCENT (its median now against the baseline's) with the two
                        medians' 95% intervals apart, or when a selected program cannot be
                        compared (absent from the baseline, or failed on either side) or
                        its change reads
                        ")" +
         report::too_few_runs_text("", JudgeRules{}, true) + R"("
                        (runs in any state where a side has no state probes). With
                        --metric instructions any change of a count is real, and the gate
                        fails when one grows by more than PERCENT; the baseline must have
                        counted instructions too

Inputs
  --manifest FILE       the programs to run (default: the source tree's programs.tsv); the
                        modes they name, what each switches and the mode costs come from the
                        mode table modes.tsv in the same folder
  --bin DIR             where their executables are (default: )" +
         defaults::bin_folder + R"(/ beside zelbench, or the
                        counted build tree's bin/ with --metric instructions)
  --help                this text

Exit status: 0 when every run was correct, 1 when a program failed, was not built, had every
run disturbed (the runner stopped or continued) or regressed, 2 for bad input (options, filters,
manifest, mode table, baseline, output or history folder, a selection of which nothing is built)
and output problems (a folder another run holds, files that cannot be written). Result files are
written only when something was measured.
)";
}

}  // namespace zel
