#include "state/StateReader.hh"

#include "state/StateAssembly.hh"
#include "state/TextFields.hh"

namespace StateReader {

MergedRuns Read(const std::string& file, std::string_view text,
                WorkerPool* pool) {
  TextFields fields(file, text, 0, pool);
  return StateAssembly<TextFields>(fields).Read();
}

}  // namespace StateReader
