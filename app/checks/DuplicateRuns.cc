#include "checks/DuplicateRuns.hh"

#include <cmath>

#include "input/InputError.hh"
#include "system/ContentHasher.hh"
#include "system/ShownName.hh"

namespace {

// The key of a file as given with its content's hash.
ContentHash EmptyKey(const std::string& file, const ContentHash& hash) {
  std::string text = hash.Hex();
  text += ' ';
  text += file;
  return ContentHasher::Of(text.data(), text.size());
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

std::uint32_t DuplicateRuns::Where(std::string where) {
  theWhere.push_back(std::move(where));
  return static_cast<std::uint32_t>(theWhere.size() - 1);
}

const DuplicateRuns::EmptyRun* DuplicateRuns::EarlierEmpty(
    const std::string& file, const ContentHash& hash) const {
  if (theEmpty.empty()) return nullptr;
  const auto first = theEmpty.find(EmptyKey(file, hash));
  return first == theEmpty.end() ? nullptr : &first->second;
}

void DuplicateRuns::TakeEmpty(const std::string& file, const ContentHash& hash,
                              std::uint32_t where, const std::string& state) {
  theEmpty.emplace(EmptyKey(file, hash), EmptyRun{where, state});
}

const std::string* DuplicateRuns::Found(const ByHash& map,
                                        const ContentHash& hash) const {
  const auto first = map.find(hash);
  return first == map.end() ? nullptr : &theWhere[first->second];
}

const std::string* DuplicateRuns::EarlierBytes(const ContentHash& hash) const {
  return Found(theFirstBytes, hash);
}

const std::string* DuplicateRuns::Earlier(
    const RunSummary& run, const CopySignature& signature) const {
  if (const std::string* first = Found(theFirst, signature.Identity())) {
    return first;
  }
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
  Seen seen{CopySignature(run), Plausible(run), nullptr};
  seen.earlier = Earlier(run, seen.signature);
  if (theAllow) return seen;
  // The very run a state holds, whatever chance would allow.
  const EmptyRun* held = EarlierEmpty(run.file, run.bytes);
  if (held != nullptr && !held->state.empty()) {
    throw InputError(run.file, 0, AlreadyMerged(held->state, "this very file"));
  }
  if (run.scoredNothing || seen.plausible) return seen;
  // The same bytes as a run of a state, and the same content as no run
  // read from its file: that run under another name.
  const ContentHash& identity = seen.signature.Identity();
  if (theFirst.count(identity) == 0 || theContentInState.count(identity) > 0) {
    const auto inState = theInState.find(run.bytes);
    if (inState != theInState.end()) {
      throw InputError(run.file, 0,
                       AlreadyMerged(inState->second.state,
                                     "its bytes as " + inState->second.run));
    }
  }
  if (const std::string* earlier = seen.earlier) {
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
  const std::uint32_t where = Where(ShownName(run.file));
  // A run with scores that a state holds again is found by its bytes.
  if (run.scoredNothing) TakeEmpty(run.file, run.bytes, where, "");
  return TakeSignature(run, std::move(seen), where, where);
}

std::optional<std::string> DuplicateRuns::TakeSignature(
    const RunSummary& run, Seen seen, std::uint32_t where,
    std::uint32_t bytesWhere) {
  CopySignature& signature = seen.signature;
  const bool identical = seen.earlier != nullptr;
  theFirstBytes.emplace(run.bytes, bytesWhere);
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
          likely = theWhere[file] + ", by chance " + Odds(run);
          break;
        }
      }
    }
  }
  if (!likely) {
    const auto index = static_cast<std::uint32_t>(theSignatures.size());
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
  CheckState(state, runs, {});
  for (const MergedRuns::Run& run : runs) TakeFromState(state, run, nullptr);
}

void DuplicateRuns::CheckState(
    const std::string& state, const std::vector<MergedRuns::Run>& runs,
    const std::vector<const RunSummary*>& summaries) const {
  if (theAllow) return;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const MergedRuns::Run& run = runs[r];
    const EmptyRun* empty =
        run.scoredNothing ? EarlierEmpty(run.file, run.hash) : nullptr;
    const std::string* earlier =
        run.scoredNothing ? (empty ? &theWhere[empty->where] : nullptr)
                          : EarlierBytes(run.hash);
    const RunSummary* summary = r < summaries.size() ? summaries[r] : nullptr;
    if (earlier == nullptr && summary != nullptr && !summary->scoredNothing &&
        !Plausible(*summary)) {
      earlier = Earlier(*summary, CopySignature(*summary));
    }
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

std::optional<std::string> DuplicateRuns::TakeFromState(
    const std::string& state, const MergedRuns::Run& run,
    const RunSummary* summary) {
  const std::uint32_t where =
      Where(ShownName(run.file) + " (in merge state " + ShownName(state) + ")");
  TakeEmpty(run.file, run.hash, where, ShownName(state));
  theInState.emplace(run.hash, StateRun{ShownName(run.file), ShownName(state)});
  if (summary != nullptr) {
    // Known by its content as a run given here would be, under its own
    // name, so that the checks say of it what they say in one go.
    Seen seen{CopySignature(*summary), Plausible(*summary), nullptr};
    seen.earlier = Earlier(*summary, seen.signature);
    theContentInState.insert(seen.signature.Identity());
    return TakeSignature(*summary, std::move(seen), Where(ShownName(run.file)),
                         where);
  }
  if (EarlierBytes(run.hash) != nullptr) {
    ++(run.scoredNothing ? theIdenticalEmpty : theAllowed);
    return std::nullopt;
  }
  theFirstBytes.emplace(run.hash, where);
  return std::nullopt;
}
