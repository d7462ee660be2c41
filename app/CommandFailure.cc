/*
 * Turns the exception now being handled into one line on standard error and an exit status. Report
 * has to be called inside a catch block, because it gets at the exception by throwing it again.
 */
#include "CommandFailure.hh"

#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

#include "InputError.hh"
#include "MergeCommand.hh"
#include "NoUsableInput.hh"
#include "OutputError.hh"
#include "UsageError.hh"

namespace {

int Complain(const std::string& message, int status) {
  std::cerr << "scoremerge: " << message << std::endl;
  return status;
}

}  // namespace

int CommandFailure::Report() {
  try {
    throw;
  } catch (const UsageError& e) {
    return Complain(e.what(), MergeCommand::kUsageOrOutputError);
  } catch (const OutputError& e) {
    return Complain(e.what(), MergeCommand::kUsageOrOutputError);
  } catch (const InputError& e) {
    return Complain(e.what(), MergeCommand::kBadInput);
  } catch (const NoUsableInput& e) {
    return Complain(e.what(), MergeCommand::kBadInput);
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so its handler has to come before the general one
    // below.
    return Complain("out of memory; no output written",
                    MergeCommand::kInternalError);
  } catch (const std::exception& e) {
    return Complain(
        std::string("internal error: ") + e.what() + "; no output written",
        MergeCommand::kInternalError);
  }
}
