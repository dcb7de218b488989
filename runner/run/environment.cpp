/*
 * Collects the facts that are kept with the results, from /proc, /sys, uname, git and the notes in
 * the build folder. read_environment and read_noise each fill one struct from small readers, and
 * where a source cannot be read these readers put in a word such as "unknown" or "unreadable"
 * instead of failing. The two git queries run git as a child process through spawn_and_wait and
 * use its output only when the outcome is ok.
 */
#include "environment.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <ctime>

#include "regular_file.h"
#include "run.h"

namespace zel {
namespace {

std::string first_line(const std::string &path, const std::string &missing) {
  return first_line_of(path).value_or(missing);
}

std::string kernel() {
  utsname names{};
  if (uname(&names) != 0) return "unknown";
  return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

std::string git_commit(const std::string &source_dir) {
  Measurement git = spawn_and_wait({"git", "-C", source_dir, "rev-parse", "HEAD"}, 10);
  // A full hash is 40 characters and git ends it with a newline, so shorter output is not taken
  // for a commit; the substr below drops the newline.
  if (git.outcome != Outcome::ok || git.out.size() < 40) return "unknown";
  return git.out.substr(0, 40);
}

}  // namespace

std::optional<std::string> short_commit(const std::string &folder) {
  Measurement git = spawn_and_wait({"git", "-C", folder, "rev-parse", "--short", "HEAD"}, 10);
  // The newline has to go before is_short_commit sees the text, since it accepts hexadecimal
  // digits only; empty output fails there too.
  std::string commit = git.out.substr(0, git.out.find('\n'));
  if (git.outcome != Outcome::ok || !is_short_commit(commit)) return std::nullopt;
  return commit;
}

bool is_short_commit(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

namespace {

std::string utc_now() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Intel's driver says whether turbo is off; the generic cpufreq one whether boost is on.
std::string turbo() {
  // The two files have opposite senses: "0" in no_turbo means turbo is on, while "1" in boost
  // does.
  std::string no_turbo = first_line("/sys/devices/system/cpu/intel_pstate/no_turbo", "");
  if (!no_turbo.empty()) return no_turbo == "0" ? "on" : "off";
  std::string boost = first_line("/sys/devices/system/cpu/cpufreq/boost", "");
  if (!boost.empty()) return boost == "1" ? "on" : "off";
  return "unreadable";
}

}  // namespace

std::string this_host() {
  char name[256] = {};
  // One byte is held back so that the zeroed buffer still ends in a null when a long name is cut
  // off.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown-host";
  return name;
}

Environment read_environment(const std::string &build_dir, const std::string &source_dir,
                             std::uint64_t seed) {
  Environment environment;
  environment.machine = read_machine_identity(build_dir);
  environment.host = this_host();
  environment.kernel = kernel();
  environment.translated_toolchain = first_line(build_dir + "/toolchain-translated.tsv", "unknown");
  environment.reference_toolchain = first_line(build_dir + "/toolchain-reference.tsv", "unknown");
  environment.git_commit = git_commit(source_dir);
  environment.date = utc_now();
  environment.seed = seed;
  return environment;
}

NoiseReport read_noise() {
  NoiseReport noise;
  noise.load_average = first_line("/proc/loadavg", "unreadable");
  noise.governor =
      first_line("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "unreadable");
  noise.turbo = turbo();
  std::string aslr = first_line("/proc/sys/kernel/randomize_va_space", "unreadable");
  // "0" becomes "off" and "2" becomes "on (2)"; the word for an unreadable file passes through as
  // it is.
  noise.aslr = aslr == "0" ? "off" : aslr == "unreadable" ? aslr : "on (" + aslr + ")";
  noise.pid_namespaces_permitted = pid_namespaces_permitted();
  return noise;
}

}  // namespace zel
