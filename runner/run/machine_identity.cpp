/*
 * Builds a description of the processor and its caches and renders it as one line of text.
 * read_machine_identity gathers the raw inputs from the system and the build folder, and
 * identity_from parses them without touching the system itself, so it can be given any texts.
 * Cache sizes come from the kernel's listing first, with sysconf filling each level that is
 * missing there. Values that cannot be read stay as markers (-1, 0 or "unknown"), which
 * identity_text turns into words or a question mark.
 */
#include "machine_identity.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "regular_file.h"

namespace zel {
namespace {

// Runs of whitespace and control characters as one space, none at either end: cpuinfo pads its
// keys with tabs, and a model name may carry them too.
std::string squeezed(const std::string &raw) {
  std::string out;
  for (char c : raw) {
    // The cast matters where char is signed: the bytes of a UTF-8 character would be negative and
    // pass for blanks.
    bool blank = static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
    if (!blank) {
      // A blank is added only after a non-blank, which keeps the start clean; at most one trailing
      // space is left to remove after the loop.
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

int whole_number(const std::string &text) {
  int value = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "25" gives 25, while "", "6a", "-3" and a value too large for
  // int all give -1.
  return error == std::errc{} && end == text.data() + text.size() && value >= 0 ? value : -1;
}

std::string size_text(long bytes) {
  constexpr long mib = 1024 * 1024;
  // Only exact multiples are shown in MiB, so that no size is rounded: 1048576 bytes is "1 MiB",
  // but 1310720 is "1280 KiB".
  if (bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  return std::to_string(bytes / 1024) + " KiB";
}

std::string caches_text(const CacheSizes &caches) {
  std::string out;
  for (auto [name, bytes] : {std::pair{"L1d", caches.l1d}, {"L2", caches.l2}, {"L3", caches.l3}}) {
    // Sizes of 0 or below mean unknown, which also covers a -1 from sysconf.
    if (bytes <= 0) continue;
    out += (out.empty() ? "" : ", ") + std::string(name) + " " + size_text(bytes);
  }
  return out.empty() ? "caches unknown" : out;
}

std::string number_or_unknown(int value) {
  return value < 0 ? "?" : std::to_string(value);
}

}  // namespace

MachineIdentity identity_from(const std::string &cpuinfo, const CacheSizes &caches,
                              const std::string &arch_note) {
  std::map<std::string, std::string> first;  // each key's value in the first processor's block
  int processors = 0;
  std::istringstream in(cpuinfo);
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = squeezed(line.substr(0, colon));
    // Each logical processor has a block that begins with this key, so counting the key counts the
    // processors.
    if (key == "processor") processors++;
    // emplace does nothing when the key is already there, which is what keeps the first
    // processor's values.
    first.emplace(key, squeezed(line.substr(colon + 1)));
  }
  MachineIdentity identity;
  auto value = [&](const char *key, const std::string &missing) {
    auto found = first.find(key);
    // A key that is present with an empty value is treated like a missing one.
    return found == first.end() || found->second.empty() ? missing : found->second;
  };
  identity.vendor = value("vendor_id", "unknown");
  identity.family = whole_number(value("cpu family", ""));
  identity.model = whole_number(value("model", ""));
  identity.stepping = whole_number(value("stepping", ""));
  identity.model_name = value("model name", "unknown");
  std::string arch = squeezed(arch_note);
  identity.arch = arch.empty() ? "unknown" : arch;
  identity.caches = caches;
  identity.cpus = processors;
  std::istringstream flags(value("flags", ""));
  // Flags are compared as whole words, so a longer flag that merely contains the word does not
  // match.
  for (std::string flag; flags >> flag;) {
    if (flag == "hypervisor") identity.virtualised = true;
  }
  return identity;
}

CacheSizes kernel_cache_sizes(const std::string &cache_dir) {
  namespace fs = std::filesystem;
  CacheSizes caches;
  std::error_code error;
  // With the error code passed in, a folder that cannot be opened gives an empty loop instead of
  // an exception, and the sizes stay 0.
  for (const fs::directory_entry &entry : fs::directory_iterator(cache_dir, error)) {
    if (!entry.path().filename().string().starts_with("index")) continue;
    auto field = [&](const char *name) {
      return first_line_of((entry.path() / name).string()).value_or("");
    };
    std::string type = field("type"), size = field("size");
    // Level 1 has separate data and instruction caches; without this test the instruction cache
    // could overwrite l1d.
    if (type != "Data" && type != "Unified") continue;
    // The kernel writes sizes in KiB ("32768K"); M and G are read too.
    std::size_t digits = size.find_first_not_of("0123456789");
    std::string unit = digits == std::string::npos ? "" : size.substr(digits);
    int count = whole_number(size.substr(0, digits));
    // For "32768K" digits is 5, unit is "K" and count is 32768, which times 1024 makes 33554432
    // bytes. A size with no unit or another one gets scale 0 and is skipped, as is an empty one.
    long scale = unit == "K" ? 1L << 10 : unit == "M" ? 1L << 20 : unit == "G" ? 1L << 30 : 0;
    if (count < 0 || scale == 0) continue;
    int level = whole_number(field("level"));
    long *slot = level == 1   ? &caches.l1d
                 : level == 2 ? &caches.l2
                 : level == 3 ? &caches.l3
                              : nullptr;
    // Levels other than 1 to 3 have no slot and are dropped.
    if (slot) *slot = count * scale;
  }
  return caches;
}

MachineIdentity read_machine_identity(const std::string &build_dir) {
  std::ifstream cpuinfo_file("/proc/cpuinfo");
  std::stringstream cpuinfo;
  cpuinfo << cpuinfo_file.rdbuf();
  std::string arch = first_line_of(build_dir + "/arch.txt").value_or("");
  // The kernel's sizes first: in a virtual machine the C library's reading of the processor can
  // be far off, as 384 MiB for the 32 MiB L3 the kernel lists on one host type.
  CacheSizes kernel = kernel_cache_sizes("/sys/devices/system/cpu/cpu0/cache");
  // The choice is made for each level separately, so one identity can mix the kernel's sizes with
  // those of sysconf.
  auto either = [](long listed, long read) { return listed > 0 ? listed : read; };
  CacheSizes caches{either(kernel.l1d, sysconf(_SC_LEVEL1_DCACHE_SIZE)),
                    either(kernel.l2, sysconf(_SC_LEVEL2_CACHE_SIZE)),
                    either(kernel.l3, sysconf(_SC_LEVEL3_CACHE_SIZE))};
  return identity_from(cpuinfo.str(), caches, arch);
}

std::string identity_text(const MachineIdentity &identity) {
  // This text serves as the key for telling machines apart, so changing its wording, order or
  // separators makes texts already stored differ from new ones for the same machine.
  return identity.model_name + " · " + identity.vendor + " " + number_or_unknown(identity.family) +
         "/" + number_or_unknown(identity.model) + "/" + number_or_unknown(identity.stepping) +
         " · " + identity.arch + " · " + caches_text(identity.caches) + " · " +
         std::to_string(identity.cpus) + (identity.cpus == 1 ? " CPU" : " CPUs") + " · " +
         (identity.virtualised ? "virtualised" : "not virtualised");
}

}  // namespace zel
