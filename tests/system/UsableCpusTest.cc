// UsableCpus: the CPUs of the affinity mask, fewer where a control group's
// CPU quota (version 2 or 1, in the group or any above it) allows less,
// rounded up.
#include <gtest/gtest.h>
#include <sched.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system/UsableCpus.hh"

namespace {

// Each row gives the text of a cpu.max file, quota then period, and the CPUs expected: quota over
// period rounded up, so 150000 / 100000 = 1.5 gives 2. 0 means no limit, and is also the answer
// for text that cannot be used: a missing or extra field, a word for the quota, a negative quota,
// a period of 0. Blanks around and between the two numbers do not matter.
TEST(UsableCpusTest, ReadsAVersion2LimitRoundedUp) {
  const struct {
    const char* cpuMax;
    unsigned cpus;
  } kCases[] = {
      {"max 100000\n", 0},
      {"150000 100000\n", 2},
      {"100000 100000", 1},
      {"50000 100000\n", 1},
      {"1600000 100000", 16},
      {"", 0},
      {"max", 0},
      {"abc 100000", 0},
      {"100000 0", 0},
      {"-50000 100000", 0},
      {"100000 100000 1", 0},
      {" 250000  100000 \n", 3},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UsableCpus::OfCpuMax(c.cpuMax), c.cpus) << '"' << c.cpuMax << '"';
  }
}

// Version 1 keeps quota and period in two files, and a quota of -1 means no limit. 1000 / 100000 =
// 0.01 rounds up to 1, so a small limit is not mistaken for the 0 of no limit.
TEST(UsableCpusTest, ReadsAVersion1LimitRoundedUp) {
  const struct {
    const char* quota;
    const char* period;
    unsigned cpus;
  } kCases[] = {
      {"-1\n", "100000\n", 0}, {"250000\n", "100000\n", 3},
      {"100000", "100000", 1}, {"1000", "100000", 1},
      {"", "100000", 0},       {"50000", "0", 0},
      {"50000", "", 0},        {"12x", "100000", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UsableCpus::OfCfsQuota(c.quota, c.period), c.cpus)
        << '"' << c.quota << "\" / \"" << c.period << '"';
  }
}

// The mounts of a machine with both versions, version 1 holding the cpu
// controller (as on this kind of host), and of one with version 2 alone.
const char kHybridMounts[] =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup "
    "rw,cpu,cpuacct\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup "
    "rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// The cgroup2 line has an optional field, shared:4, before the lone dash where the hybrid lines
// have none, so the file system type has to be found from the dash and not by counting fields.
const char kUnifiedMounts[] =
    "24 18 0:22 / /proc rw,nosuid - proc proc rw\n"
    "25 18 0:23 / /sys/fs/cgroup rw,nosuid,nodev shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate\n";

// A group's path is taken relative to the root its mount shows: with root /docker/abc, the group
// /docker/abc/inner is read at /sys/fs/cgroup/inner, and its 3 CPUs lose to the 1 of the directory
// above. /docker/abcd only shares leading characters with that root, so it is outside the mount
// and gives 0.
TEST(UsableCpusTest, FindsTheLeastQuotaOfTheGroupAndThoseAboveIt) {
  using Files = std::map<std::string, std::string>;
  const struct {
    const char* name;
    const char* mounts;
    // Lines of the form id:controllers:path; version 2 is the line with id 0 and no controllers.
    const char* cgroups;
    // Path to content; a path left out reads as a file that does not exist.
    Files files;
    unsigned cpus;
  } kCases[] = {
      {"version 2, no limit",
       kUnifiedMounts,
       "0::/user.slice/job\n",
       {{"/sys/fs/cgroup/user.slice/job/cpu.max", "max 100000\n"}},
       0},
      {"version 2, a limit above the group",
       kUnifiedMounts,
       "0::/user.slice/job\n",
       {{"/sys/fs/cgroup/user.slice/job/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/user.slice/cpu.max", "300000 100000\n"}},
       3},
      {"version 2, the group's own limit is less",
       kUnifiedMounts,
       "0::/a/b/\n",
       {{"/sys/fs/cgroup/a/b/cpu.max", "120000 100000\n"},
        {"/sys/fs/cgroup/a/cpu.max", "800000 100000\n"}},
       2},
      {"version 2, a container's root group",
       kUnifiedMounts,
       "0::/\n",
       {{"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
       2},
      {"version 1 beside version 2, no limit",
       kHybridMounts,
       "4:memory:/x\n2:cpu,cpuacct:/\n0::/\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       0},
      {"version 1, a limit on the group",
       kHybridMounts,
       "4:memory:/x\n2:cpu,cpuacct:/batch/42\n0::/\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/batch/42/cpu.cfs_quota_us", "150000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/batch/42/cpu.cfs_period_us", "100000\n"}},
       2},
      {"the least of both versions",
       kHybridMounts,
       "2:cpu,cpuacct:/batch\n0::/batch\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_quota_us", "600000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/unified/batch/cpu.max", "400000 100000\n"}},
       4},
      {"version 1 without the cpu controller",
       kHybridMounts,
       "4:memory:/batch\n",
       {{"/sys/fs/cgroup/memory/batch/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/memory/batch/cpu.cfs_period_us", "100000\n"}},
       0},
      {"a mount of part of the hierarchy",
       "30 20 0:25 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       "0::/docker/abc/inner\n",
       {{"/sys/fs/cgroup/inner/cpu.max", "300000 100000\n"},
        {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       1},
      {"a group the mount does not show",
       "30 20 0:25 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       "0::/docker/abcd\n",
       {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       0},
      {"a mount point with a blank",
       "30 20 0:25 / /mnt/cgroup\\040v2 rw - cgroup2 cgroup2 rw\n",
       "0::/job\n",
       {{"/mnt/cgroup v2/job/cpu.max", "500000 100000\n"}},
       5},
      {"no control groups",
       "24 18 0:22 / /proc rw - proc proc rw\n",
       "",
       {},
       0},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> looked;
    const UsableCpus::FileText read =
        [&](const std::string& path) -> std::optional<std::string> {
      // Noted before the lookup, so that paths tried in vain are checked below as well.
      looked.push_back(path);
      const auto file = c.files.find(path);
      if (file == c.files.end()) return std::nullopt;
      return file->second;
    };
    EXPECT_EQ(UsableCpus::InQuota(c.mounts, c.cgroups, read), c.cpus) << c.name;
    // Only hierarchies that limit CPU time are looked at.
    for (const std::string& path : looked) {
      // The memory files of one case hold a quota worth 1 CPU, so reading them would also turn its
      // expected 0 into 1.
      EXPECT_EQ(path.find("memory"), std::string::npos)
          << c.name << ": " << path;
    }
  }
}

// Narrows the real mask of the calling thread, hence the full mask is saved first and put back in
// each round.
TEST(UsableCpusTest, FollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
  }
  EXPECT_EQ(UsableCpus::InAffinityMask(), allowed.size());
  for (const std::size_t size : {std::size_t(1), std::size_t(2)}) {
    // On a machine that allows one CPU, the round for two is left out.
    if (allowed.size() < size) continue;
    SCOPED_TRACE(size);
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < size; ++i) CPU_SET(allowed[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(UsableCpus::InAffinityMask(), size);
    // Taken while the mask is narrow but checked only after the full one is back, so a failed
    // expectation cannot leave later tests on fewer CPUs.
    const unsigned count = UsableCpus::Count();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    // A quota may allow fewer still, never more.
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, size);
  }
}

}  // namespace
