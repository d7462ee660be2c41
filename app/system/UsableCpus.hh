// How many CPUs this process may run on, which is how many threads the
// command starts unless told otherwise: the CPUs of its affinity mask (what
// taskset, a batch system or an MPI launcher's binding leaves it), fewer
// where a control group's CPU quota gives it less time than that, the quota
// rounded up to whole CPUs (1.5 CPUs' time a period is 2). Not the cores of
// the machine: a process bound to two of them that started a thread for
// each of fifteen would only have them wait for each other.
//
// A quota is looked for in every control group hierarchy that limits CPU
// time, version 2 (cpu.max) and version 1 (cpu.cfs_quota_us over
// cpu.cfs_period_us), in the process's own group and every group above it
// up to the root of the mount, which limit it too; the least one counts.
#ifndef UsableCpus_hh
#define UsableCpus_hh

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace UsableCpus {

// At least 1.
unsigned Count();

// The CPUs of this thread's affinity mask; 0 if the system does not say.
unsigned InAffinityMask();

// The least CPU quota of this process's control groups in whole CPUs,
// rounded up; 0 where none is set.
unsigned InQuota();

// A file's text, or nothing if it cannot be read.
using FileText = std::function<std::optional<std::string>(const std::string&)>;

// InQuota from the texts of /proc/self/mountinfo and /proc/self/cgroup,
// each limit file read through read.
unsigned InQuota(std::string_view mountInfo, std::string_view cgroups,
                 const FileText& read);

// The CPUs of a version 2 cpu.max ("150000 100000": 2), or of a version 1
// quota and period in microseconds ("150000", "100000": 2); 0 for no limit
// ("max 100000", "-1") and for anything that is not a limit.
unsigned OfCpuMax(std::string_view cpuMax);
unsigned OfCfsQuota(std::string_view quota, std::string_view period);

}  // namespace UsableCpus

#endif
