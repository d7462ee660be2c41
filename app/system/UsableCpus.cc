/*
 * Works out a thread count from the affinity mask and the CPU quotas of control groups. Count
 * takes the smaller of the two. For the quota, InQuota goes through the mounted hierarchies, finds
 * the process's group in each, turns it into a directory under the mount and reads the limit there
 * and in each directory above it up to the mount point. Throughout, 0 means "no limit known", so
 * failures to read or parse drop out of the comparison and do not lower the result.
 */
#include "system/UsableCpus.hh"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace UsableCpus {

namespace {

// Reads to the end of the stream and does not ask for a size, which /proc files report as 0. An
// empty file gives an empty text, not nothing.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps empty parts and gives one empty part for an empty text. The parts point into the text,
// which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// The words of a line, split at blanks.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::string_view word : Split(line, ' ')) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// The limit files end in a line end, which WholeNumber would refuse.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// The number must fill the whole text, so "max", "12x" and a value too large for the type all give
// nothing.
template <typename Number>
std::optional<Number> WholeNumber(std::string_view text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Whole CPUs for quota microseconds each period microseconds, rounded up.
unsigned Cpus(std::int64_t quota, std::int64_t period) {
  // A version 1 quota of -1 means no limit and ends here as 0. Otherwise 150000 over 100000 is
  // 249999 / 100000, which is 2.
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<unsigned>((quota + period - 1) / period);
}

bool Octal(char c) { return c >= '0' && c <= '7'; }

// A mount point as mountinfo escapes it (a blank as \040, say).
std::string Unescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && Octal(field[i + 1]) &&
        Octal(field[i + 2]) && Octal(field[i + 3])) {
      // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
      text +=
          static_cast<char>((field[i + 1] - '0') * 64 +
                            (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// A control group hierarchy that can limit CPU time, as mounted.
struct Hierarchy {
  bool version2 = false;
  std::string root;   // of the mount, within the hierarchy
  std::string point;  // where it is mounted
};

// The number of optional fields before the " - " varies, so the two sides are split apart first.
// The left side then has the root and mount point at places 3 and 4, and the right side starts
// with the filesystem type and ends with the options.
std::optional<Hierarchy> CpuHierarchy(std::string_view line) {
  const std::size_t dash = line.find(" - ");
  if (dash == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> mount = Words(line.substr(0, dash));
  const std::vector<std::string_view> source = Words(line.substr(dash + 3));
  if (mount.size() < 5 || source.size() < 3) return std::nullopt;
  Hierarchy hierarchy{source[0] == "cgroup2", Unescaped(mount[3]),
                      Unescaped(mount[4])};
  // Version 2 has one hierarchy for its controllers, while a version 1 mount names its own among
  // its options.
  if (hierarchy.version2) return hierarchy;
  if (source[0] != "cgroup") return std::nullopt;
  for (std::string_view option : Split(source[2], ',')) {
    if (option == "cpu") return hierarchy;
  }
  return std::nullopt;
}

// The process's group in the hierarchy, from /proc/self/cgroup: the line
// "0::PATH" for version 2, the line whose controllers include cpu for
// version 1.
std::optional<std::string> GroupIn(bool version2, std::string_view cgroups) {
  for (std::string_view line : Split(cgroups, '\n')) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
      continue;
    }
    const std::string_view controllers =
        line.substr(first + 1, second - first - 1);
    // Everything after the second colon is the path, which may hold colons itself.
    const std::string path(line.substr(second + 1));
    if (version2) {
      if (line.substr(0, first) == "0" && controllers.empty()) return path;
      continue;
    }
    // Whole names are compared: "cpu,cpuacct" matches, "cpuset" does not.
    for (std::string_view controller : Split(controllers, ',')) {
      if (controller == "cpu") return path;
    }
  }
  return std::nullopt;
}

// The directory of the group under the mount; nothing if the mount does
// not show it.
std::optional<std::string> GroupDirectory(const Hierarchy& hierarchy,
                                          std::string group) {
  std::string_view root = hierarchy.root;
  if (root != "/") {
    // The root must end at a slash in the group, or /a would be taken as the parent of /ab.
    if (group.compare(0, root.size(), root) != 0 ||
        (group.size() > root.size() && group[root.size()] != '/')) {
      return std::nullopt;
    }
    group.erase(0, root.size());
  }
  std::string directory = hierarchy.point + group;
  // Group "/" on mount /m gives "/m/", cut to "/m" so that InQuota's walk does not read the same
  // directory twice.
  while (directory.size() > hierarchy.point.size() && directory.back() == '/') {
    directory.pop_back();
  }
  return directory;
}

// A limit file that cannot be read counts as an empty text, and so as no limit.
unsigned QuotaOf(const Hierarchy& hierarchy, const std::string& directory,
                 const FileText& read) {
  if (hierarchy.version2) {
    return OfCpuMax(read(directory + "/cpu.max").value_or(""));
  }
  return OfCfsQuota(read(directory + "/cpu.cfs_quota_us").value_or(""),
                    read(directory + "/cpu.cfs_period_us").value_or(""));
}

// A plain minimum would let a 0, which means no limit, win over a real one.
unsigned Least(unsigned a, unsigned b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return a < b ? a : b;
}

}  // namespace

unsigned Count() {
  unsigned cpus = InAffinityMask();
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  cpus = Least(cpus, InQuota());
  // hardware_concurrency may also give 0, so the promise of at least 1 is kept here.
  return cpus == 0 ? 1 : cpus;
}

unsigned InAffinityMask() {
  // The mask may cover more CPUs than a cpu_set_t holds.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(
        CPU_ALLOC(cpus), [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) return 0;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set.get());
    if (sched_getaffinity(0, size, set.get()) == 0) {
      return static_cast<unsigned>(CPU_COUNT_S(size, set.get()));
    }
    // EINVAL means that the set is smaller than the kernel's mask, so one twice the size is tried.
    // Another error would not go away with more room.
    if (errno != EINVAL) return 0;
  }
  return 0;
}

unsigned InQuota() {
  const std::optional<std::string> mountInfo = ReadFile("/proc/self/mountinfo");
  const std::optional<std::string> cgroups = ReadFile("/proc/self/cgroup");
  if (!mountInfo || !cgroups) return 0;
  return InQuota(*mountInfo, *cgroups, ReadFile);
}

unsigned InQuota(std::string_view mountInfo, std::string_view cgroups,
                 const FileText& read) {
  unsigned least = 0;
  for (std::string_view line : Split(mountInfo, '\n')) {
    const std::optional<Hierarchy> hierarchy = CpuHierarchy(line);
    if (!hierarchy) continue;
    const std::optional<std::string> group =
        GroupIn(hierarchy->version2, cgroups);
    if (!group) continue;
    const std::optional<std::string> directory =
        GroupDirectory(*hierarchy, *group);
    if (!directory) continue;
    // The group and each above it, up to the mount's root.
    for (std::string at = *directory;;) {
      // A parent's quota binds its children too, so a group with 4 CPUs under one with 2 gets 2.
      least = Least(least, QuotaOf(*hierarchy, at, read));
      if (at.size() <= hierarchy->point.size()) break;
      // Drops the last name but never cuts into the mount point: /m/a/b becomes /m/a, then /m,
      // where the loop ends after reading it. Each cut shortens the path, so the walk ends.
      at.erase(std::max(at.rfind('/'), hierarchy->point.size()));
    }
  }
  return least;
}

unsigned OfCpuMax(std::string_view cpuMax) {
  const std::vector<std::string_view> words = Words(Trimmed(cpuMax));
  if (words.size() != 2) return 0;
  const auto quota = WholeNumber<std::int64_t>(words[0]);
  const auto period = WholeNumber<std::int64_t>(words[1]);
  // An unlimited "max 100000" has no number as its quota and gives 0.
  return quota && period ? Cpus(*quota, *period) : 0;
}

unsigned OfCfsQuota(std::string_view quota, std::string_view period) {
  const auto microseconds = WholeNumber<std::int64_t>(Trimmed(quota));
  const auto each = WholeNumber<std::int64_t>(Trimmed(period));
  return microseconds && each ? Cpus(*microseconds, *each) : 0;
}

}  // namespace UsableCpus
