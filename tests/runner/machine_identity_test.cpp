// The machine's identity, read from the raw texts the machine gives: two hosts that share a host
// name and a model name are two machines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "environment.h"
#include "machine_identity.h"
#include "support/temp_folder.h"

namespace zel {
namespace {

// The first processor's block of /proc/cpuinfo as the kernel writes it, keys padded with tabs.
std::string cpuinfo_block(const std::string &vendor, int family, int model, int stepping,
                          const std::string &name, const std::string &flags, int processor = 0) {
  // Each block ends with a blank line, so blocks joined with + read as one text of several
  // processors. The padding differs by key, one tab after "cpu family" and two after "model", so
  // the reader has to split at the colon and trim.
  return "processor\t: " + std::to_string(processor) + "\nvendor_id\t: " + vendor +
         "\ncpu family\t: " + std::to_string(family) + "\nmodel\t\t: " + std::to_string(model) +
         "\nmodel name\t: " + name + "\nstepping\t: " + std::to_string(stepping) +
         "\ncache size\t: 512 KB\nflags\t\t: " + flags + "\n\n";
}

// The first two cases give the same vendor and model name and differ in family, model, stepping,
// flags, caches and build note. Their expected texts differ too, which is what keeps two such
// hosts apart.
TEST(MachineIdentity, IsReadFromTheRawTexts) {
  const std::string zen1_flags = "fpu vme sse sse2 avx avx2 hypervisor lahf_lm";
  const std::string zen5_flags = "fpu sse avx2 hypervisor avx512f avx512vl";
  struct Case {
    std::string name, cpuinfo;
    // Sizes are in bytes, in the order L1d, L2, L3: 32 << 10 is 32768 and prints as 32 KiB, 8 <<
    // 20 prints as 8 MiB. A level of 0 is left out of the text, and three zeros print as "caches
    // unknown".
    CacheSizes caches;
    std::string arch_note, text;
  };
  // Beyond the plain hosts, the table fixes what odd input gives. Runs of blanks in a model name
  // shrink to one, a note loses its trailing newline, "hypervisor" counts as a whole flag and not
  // as part of "not_a_hypervisor", and a family of 0x17 or a model of -1 becomes "?" instead of a
  // half-read number.
  const Case cases[] = {
      {"a first-generation host, two processors",
       cpuinfo_block("AuthenticAMD", 23, 1, 2, "AMD EPYC", zen1_flags) +
           cpuinfo_block("AuthenticAMD", 23, 1, 2, "AMD EPYC", zen1_flags, 1),
       {32 << 10, 512 << 10, 8 << 20},
       "znver1+avx2",
       "AMD EPYC · AuthenticAMD 23/1/2 · znver1+avx2 · L1d 32 KiB, L2 512 KiB, L3 8 MiB · 2 CPUs · "
       "virtualised"},
      {"a host with 512-bit vectors and the same names",
       cpuinfo_block("AuthenticAMD", 26, 2, 1, "AMD EPYC", zen5_flags) +
           cpuinfo_block("AuthenticAMD", 26, 2, 1, "AMD EPYC", zen5_flags, 1),
       {48 << 10, 1 << 20, 508 << 20},
       "znver3+avx512\n",
       "AMD EPYC · AuthenticAMD 26/2/1 · znver3+avx512 · L1d 48 KiB, L2 1 MiB, L3 508 MiB · 2 CPUs "
       "· virtualised"},
      {"markup and tabs in the model name, no hypervisor, no level 3",
       cpuinfo_block("GenuineIntel", 6, 85, 7, "  Example <b>CPU</b>\t\t@ 3.20GHz\t", "fpu avx2"),
       {32 << 10, 1 << 20, 0},
       "skylake-avx512+avx512",
       "Example <b>CPU</b> @ 3.20GHz · GenuineIntel 6/85/7 · skylake-avx512+avx512 · L1d 32 KiB, "
       "L2 1 MiB · 1 CPU · not virtualised"},
      {"a flag that only contains the word",
       cpuinfo_block("AuthenticAMD", 23, 1, 2, "AMD EPYC", "fpu not_a_hypervisor"),
       {},
       "",
       "AMD EPYC · AuthenticAMD 23/1/2 · unknown · caches unknown · 1 CPU · not virtualised"},
      {"nothing said",
       "",
       {},
       "",
       "unknown · unknown ?/?/? · unknown · caches unknown · 0 CPUs · "
       "not virtualised"},
      {"numbers that are not",
       "processor\t: 0\ncpu family\t: 0x17\nmodel\t\t: -1\n",
       {},
       "",
       "unknown · unknown ?/?/? · unknown · caches unknown · 1 CPU · not virtualised"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(identity_text(identity_from(c.cpuinfo, c.caches, c.arch_note)), c.text);
  }
}

// The build tree's notes are the build tree's: a note that is no small regular file (a FIFO, a
// link to an endless device, a file of no line) reads as missing, and never holds the runner up.
// The kernel's cache folders as /sys/devices/system/cpu/cpu0/cache holds them: level, type and
// size in each indexN.
TEST(KernelCacheSizes, AreEachLevelsDataOrUnifiedCache) {
  // The three are text because the reader gets them as file contents, so a case can also hold a
  // level or size that is no number.
  struct Cache {
    const char *level, *type, *size;
  };
  struct Case {
    const char *what;
    // The position in this list becomes the N of indexN.
    std::vector<Cache> listed;
    CacheSizes expected;
  };
  // Sizes carry a unit: 1024K and 1M both come to 1 << 20. The level 1 instruction cache of 32K
  // must not replace the data cache's 48K. A size without a unit ("512"), a word, or a level "x"
  // leaves its field at 0.
  const Case cases[] = {
      {"a processor of one host type",
       {{"1", "Data", "48K"},
        {"1", "Instruction", "32K"},
        {"2", "Unified", "1024K"},
        {"3", "Unified", "32768K"}},
       {48 << 10, 1 << 20, 32 << 20}},
      {"no L3, sizes in M", {{"1", "Data", "32K"}, {"2", "Unified", "1M"}}, {32 << 10, 1 << 20, 0}},
      {"none listed", {}, {0, 0, 0}},
      {"sizes it cannot read",
       {{"1", "Data", "big"}, {"2", "Unified", "512"}, {"x", "Data", "4K"}},
       {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps the index folders of a longer list from being read as part
    // of a shorter one.
    test::TempFolder cache;
    for (std::size_t i = 0; i < c.listed.size(); i++) {
      std::filesystem::path index = cache.path / ("index" + std::to_string(i));
      std::filesystem::create_directory(index);
      // Each temporary stream closes at the end of its statement, so the three files are complete
      // before the sizes are read.
      std::ofstream(index / "level") << c.listed[i].level << "\n";
      std::ofstream(index / "type") << c.listed[i].type << "\n";
      std::ofstream(index / "size") << c.listed[i].size << "\n";
    }
    CacheSizes got = kernel_cache_sizes(cache.path.string());
    EXPECT_EQ(got.l1d, c.expected.l1d);
    EXPECT_EQ(got.l2, c.expected.l2);
    EXPECT_EQ(got.l3, c.expected.l3);
  }
  // A folder that does not exist gives 0 and no exception.
  EXPECT_EQ(kernel_cache_sizes("/nonexistent/cache").l3, 0);
}

TEST(BuildTreeNotes, OnlyASmallRegularFileIsRead) {
  namespace fs = std::filesystem;
  struct Case {
    const char *name;
    // Called once for each of the two note paths, so both notes of a case are of the same kind.
    std::function<void(const std::string &)> plant;
    std::string arch, toolchain;
  };
  const Case cases[] = {
      {"the notes CMake writes",
       [](const std::string &path) {
         // The same function plants both notes and tells them apart by file name. Each is written
         // with a line end that the expected values lack.
         const bool arch = path.ends_with("arch.txt");
         std::ofstream(path) << (arch ? "znver3+avx512\n" : "GNU 12\t-O3\n");
       },
       "znver3+avx512", "GNU 12\t-O3"},
      {"FIFOs", [](const std::string &path) { mkfifo(path.c_str(), 0644); }, "unknown", "unknown"},
      {"links to an endless device",
       [](const std::string &path) { fs::create_symlink("/dev/zero", path); }, "unknown",
       "unknown"},
      {"a note past 64 KiB",
       [](const std::string &path) { std::ofstream(path) << std::string(100 << 10, 'x'); },
       "unknown", "unknown"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder build;
    const std::string arch = (build.path / "arch.txt").string(),
                      toolchain = (build.path / "toolchain-translated.tsv").string();
    c.plant(arch);
    c.plant(toolchain);
    // The read runs on a thread of its own, so that a read that blocks can be timed and reported
    // here.
    auto read = std::async(std::launch::async,
                           [&] { return read_environment(build.path.string(), build.path, 1); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // This failure does not end the test, and must not: the destructor of a future from
      // std::async waits for its task, so leaving with the reader still blocked would hang the
      // whole program.
      ADD_FAILURE() << "still reading after 10 s";
      // A writer that comes and goes ends the wait of a reader of the FIFO.
      while (read.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        // The reader may be waiting on either note, and on the second after the first is released,
        // so both are tried in every turn. With O_NONBLOCK the open of a FIFO nobody reads fails
        // at once instead of blocking this thread as well.
        for (const std::string &fifo : {arch, toolchain}) {
          close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        }
      }
    }
    // Only the start of a note read whole is shown.
    Environment environment = read.get();
    // EXPECT_EQ would print both strings in full, which for the 100 KiB note would flood the log.
    EXPECT_TRUE(environment.machine.arch == c.arch) << environment.machine.arch.substr(0, 80);
    EXPECT_TRUE(environment.translated_toolchain == c.toolchain)
        << environment.translated_toolchain.substr(0, 80);
  }
}

}  // namespace
}  // namespace zel
