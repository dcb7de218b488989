// The machine's identity: what makes two runs' results comparable. Timings compare only between
// machines of one identity: the same processor (vendor, family, model, stepping and the name it
// gives), the same code built for it (what the build tree's processor flags resolved to, as
// -march=native builds other code on each processor), the same cache sizes and number of CPUs,
// virtualised or not. The host name is not part of it: it makes no result more or less comparable,
// and machines of different kinds may share one ("vm").
#pragma once

#include <string>

namespace zel {

// Sizes in bytes, 0 where the machine does not say.
struct CacheSizes {
  long l1d = 0;
  long l2 = 0;
  long l3 = 0;
};

struct MachineIdentity {
  std::string vendor = "unknown";  // cpuinfo's vendor_id, e.g. "AuthenticAMD"
  int family = -1;                 // -1 where cpuinfo does not say
  int model = -1;
  int stepping = -1;
  std::string model_name = "unknown";  // whitespace runs and control characters as one space
  std::string arch = "unknown";        // the build tree's arch.txt, e.g. "znver3+avx512"
  CacheSizes caches;
  int cpus = 0;              // the processors cpuinfo lists
  bool virtualised = false;  // cpuinfo's flags name a hypervisor
};

// The identity from the raw texts: /proc/cpuinfo (its first processor's fields, and the number of
// processors), the cache sizes and the first line of the build tree's arch.txt ("" when missing).
MachineIdentity identity_from(const std::string &cpuinfo, const CacheSizes &caches,
                              const std::string &arch_note);

// The cache sizes the kernel lists under cache_dir, as /sys/devices/system/cpu/cpu0/cache holds
// them (folders index0, index1, ..., each with the files level, type and size, such as "48K"):
// per level its data or unified cache, 0 for a level it does not list.
CacheSizes kernel_cache_sizes(const std::string &cache_dir);

// This machine's identity: /proc/cpuinfo, the cache sizes the kernel lists for the first CPU,
// else those the C library reads from the processor (the kernel lists none in some virtual
// machines), and build_dir/arch.txt, which the build tree that made the measured programs wrote.
MachineIdentity read_machine_identity(const std::string &build_dir);

// The identity as one line, which tells machines apart wherever they are kept (machine-state.tsv,
// history entries) and is what the reports show, e.g. "AMD EPYC · AuthenticAMD 26/2/1 ·
// znver3+avx512 · L1d 48 KiB, L2 1 MiB, L3 32 MiB · 2 CPUs · virtualised". Two identities are
// the same machine exactly when their texts are equal.
std::string identity_text(const MachineIdentity &identity);

}  // namespace zel
