/*
 * Rethrows the exception its caller is handling to sort it by type, writes its message through
 * Diagnostics and hands back the exit status of its kind. Mistakes in the command and failed
 * output share one status, bad or ill-fitting input another, and lack of resources and whatever
 * else is left count as internal errors.
 */
#include "command/CommandFailure.hh"

#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

#include "input/InputError.hh"
#include "system/Diagnostics.hh"
#include "system/Errors.hh"

namespace {

int Complain(std::ostream& err, const std::string& message, int status) {
  Diagnostics::Write(err, message);
  return status;
}

}  // namespace

int CommandFailure::Report() { return Report(std::cerr); }

int CommandFailure::Report(std::ostream& err) {
  try {
    // Needs an exception in flight: with none, a bare throw ends the program through
    // std::terminate.
    throw;
  } catch (const UsageError& e) {
    return Complain(err, e.what(), ExitStatus::kUsageOrOutputError);
  } catch (const OutputError& e) {
    return Complain(err, e.what(), ExitStatus::kUsageOrOutputError);
  } catch (const InputError& e) {
    return Complain(err, e.what(), ExitStatus::kBadInput);
  } catch (const NoUsableInput& e) {
    return Complain(err, e.what(), ExitStatus::kBadInput);
  } catch (const TooManySkipped& e) {
    return Complain(err, e.what(), ExitStatus::kBadInput);
  } catch (const InconsistentRuns& e) {
    return Complain(err, e.what(), ExitStatus::kBadInput);
  } catch (const ResourceError& e) {
    return Complain(err, std::string(e.what()) + "; no output written",
                    ExitStatus::kInternalError);
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, the base of bad_alloc, which
    // would otherwise take it.
    return Complain(err, "out of memory; no output written",
                    ExitStatus::kInternalError);
  } catch (const std::exception& e) {
    return Complain(
        err, std::string("internal error: ") + e.what() + "; no output written",
        ExitStatus::kInternalError);
  }
}
