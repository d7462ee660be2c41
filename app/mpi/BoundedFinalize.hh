// MPI_Finalize within a bound. It waits for every process of the job, and
// one stopped (SIGSTOP) or cut off after the job's last bounded wait would
// hold it forever: past the bound, the line given is written on standard
// error and the process ends at once with the status given, which ends the
// job (the launcher ends the others).
#ifndef BoundedFinalize_hh
#define BoundedFinalize_hh

#include <chrono>
#include <string>

void BoundedFinalize(std::chrono::seconds bound, const std::string& line,
                     int status);

#endif
