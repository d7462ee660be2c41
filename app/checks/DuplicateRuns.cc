#include "checks/DuplicateRuns.hh"

#include <cmath>

#include "input/InputError.hh"
#include "system/ShownName.hh"

namespace {

std::string EmptyKey(const std::string& file, const ContentHash& hash) {
  return hash.Hex() + ' ' + file;
}

// A run that a merge state given before holds: a copy of no other run but
// that very run, which the state has merged already.
std::string AlreadyMerged(const std::string& state, const std::string& held) {
  return "already merged through merge state " + state + ", which holds " +
         held +
         ": merging it again would count its events and scores twice; drop "
         "it from the inputs";
}

}  // namespace

const DuplicateRuns::EmptyRun* DuplicateRuns::EarlierEmpty(
    const std::string& file, const ContentHash& hash) const {
  const auto first = theEmpty.find(EmptyKey(file, hash));
  return first == theEmpty.end() ? nullptr : &first->second;
}

void DuplicateRuns::TakeEmpty(const std::string& file, const ContentHash& hash,
                              const std::string& where,
                              const std::string& state) {
  theEmpty.emplace(EmptyKey(file, hash), EmptyRun{where, state});
}

const std::string* DuplicateRuns::EarlierBytes(const ContentHash& hash) const {
  const auto first = theFirstBytes.find(hash);
  return first == theFirstBytes.end() ? nullptr : &first->second;
}

const std::string* DuplicateRuns::Earlier(
    const RunSummary& run, const CopySignature& signature) const {
  const auto first = theFirst.find(signature.Identity());
  if (first != theFirst.end()) return &first->second;
  return EarlierBytes(run.bytes);
}

bool DuplicateRuns::Plausible(const RunSummary& run) {
  return run.chanceLog10 > kImplausible;
}

std::string DuplicateRuns::Odds(const RunSummary& run) {
  const double log10 = run.chanceLog10;
  return log10 <= RunProfile::kImplausible
             ? "below 1 in 10^" +
                   std::to_string(-static_cast<int>(RunProfile::kImplausible))
             : "about 1 in 10^" +
                   std::to_string(static_cast<int>(std::floor(-log10)));
}

DuplicateRuns::Seen DuplicateRuns::Check(const RunSummary& run) const {
  Seen seen{CopySignature(run), Plausible(run)};
  if (theAllow) return seen;
  // The very run a state holds, whatever chance would allow.
  const EmptyRun* held = EarlierEmpty(run.file, run.bytes);
  if (held != nullptr && !held->state.empty()) {
    throw InputError(run.file, 0, AlreadyMerged(held->state, "this very file"));
  }
  if (run.scoredNothing || seen.plausible) return seen;
  // The same bytes as a run of a state, and the same content as no run
  // read from its file: that run under another name.
  if (theFirst.count(seen.signature.Identity()) == 0) {
    const auto inState = theInState.find(run.bytes);
    if (inState != theInState.end()) {
      throw InputError(run.file, 0,
                       AlreadyMerged(inState->second.state,
                                     "its bytes as " + inState->second.run));
    }
  }
  if (const std::string* earlier = Earlier(run, seen.signature)) {
    throw InputError(
        run.file, 0,
        "the same content as " + *earlier +
            " (its events and every entry's value and error as read; by "
            "chance " +
            Odds(run) +
            ": a job collected twice, or two jobs with the same random "
            "seed?): merging both would count the same events and scores "
            "twice; drop one, or merge them anyway with --allow-duplicates");
  }
  return seen;
}

std::optional<std::string> DuplicateRuns::Take(const RunSummary& run,
                                               Seen seen) {
  const std::string where = ShownName(run.file);
  TakeEmpty(run.file, run.bytes, where, "");
  CopySignature& signature = seen.signature;
  const bool identical = Earlier(run, signature) != nullptr;
  theFirstBytes.emplace(run.bytes, where);
  if (identical) {
    if (run.scoredNothing) {
      ++theIdenticalEmpty;
    } else if (seen.plausible) {
      ++theIdenticalByChance;
    } else {
      ++theAllowed;
    }
    return std::nullopt;
  }
  theFirst.emplace(signature.Identity(), where);
  std::optional<std::string> likely;
  if (!run.scoredNothing && !seen.plausible) {
    for (int grid = 0; grid < 2 && !likely; ++grid) {
      const auto [begin, end] = theByKey.equal_range(signature.Key(grid));
      for (auto it = begin; it != end; ++it) {
        const auto& [other, file] = theSignatures[it->second];
        if (other.Key(grid) == signature.Key(grid) && signature.Agrees(other)) {
          likely = file + ", by chance " + Odds(run);
          break;
        }
      }
    }
  }
  if (!likely) {
    const std::size_t index = theSignatures.size();
    theByKey.emplace(signature.Key(0), index);
    if (signature.Key(1) != signature.Key(0)) {
      theByKey.emplace(signature.Key(1), index);
    }
    theSignatures.emplace_back(std::move(signature), where);
  }
  return likely;
}

void DuplicateRuns::CheckAndTake(const std::string& state,
                                 const std::vector<MergedRuns::Run>& runs) {
  if (!theAllow) {
    for (const MergedRuns::Run& run : runs) {
      const EmptyRun* empty =
          run.scoredNothing ? EarlierEmpty(run.file, run.hash) : nullptr;
      const std::string* earlier = run.scoredNothing
                                       ? (empty ? &empty->where : nullptr)
                                       : EarlierBytes(run.hash);
      if (earlier != nullptr) {
        throw InputError(
            state, 0,
            "this merge state holds " + ShownName(run.file) +
                ", which has the same content as " + *earlier +
                ": it would be merged twice; leave out the run or the "
                "state that also holds it (or merge anyway with "
                "--allow-duplicates)");
      }
    }
  }
  for (const MergedRuns::Run& run : runs) {
    const std::string where =
        ShownName(run.file) + " (in merge state " + ShownName(state) + ")";
    TakeEmpty(run.file, run.hash, where, ShownName(state));
    theInState.emplace(run.hash,
                       StateRun{ShownName(run.file), ShownName(state)});
    if (EarlierBytes(run.hash) != nullptr) {
      ++(run.scoredNothing ? theIdenticalEmpty : theAllowed);
      continue;
    }
    theFirstBytes.emplace(run.hash, where);
  }
}
