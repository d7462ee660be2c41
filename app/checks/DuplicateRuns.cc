/*
 * Keeps a merge from counting one run's events twice, whether the run comes from its own file or
 * inside a merge state. Runs go through Known::Of, Check and Take; states through CheckState and
 * then TakeFromState run by run, or through CheckAndTake for both. The checks look up file key,
 * bytes and content among what was taken before and throw InputError on a copy they refuse; the
 * taking steps record a run and return a message where its values merely agree closely with an
 * earlier run's. Lookups by bytes and content give an index into theWhere and theKind.
 */
#include "checks/DuplicateRuns.hh"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "input/InputError.hh"
#include "system/ContentHasher.hh"
#include "system/ShownName.hh"

namespace {

// The key of a file as given with its content's hash.
ContentHash FileKey(const std::string& file, const ContentHash& hash) {
  // The name follows 16 bytes of content hash, so a key stands for one name with one content: a
  // renamed copy or a rewritten file gets another.
  std::string text(2 * sizeof(std::uint64_t), '\0');
  const std::uint64_t halves[2] = {hash.High(), hash.Low()};
  std::memcpy(text.data(), halves, sizeof halves);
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

// The same of a run given before the state that holds it, said of the
// state, which is where the merge finds it.
std::string MergedHereAlready(const std::string& run, const std::string& held) {
  return run +
         ", given before it, is already merged through this merge state, "
         "which holds " +
         held + ": merging it again would count its events and scores " +
         "twice; drop " + run + " from the inputs";
}

// A run whose content as read is an earlier run's where chance agreement
// is implausible: what it is, how likely by chance (odds) and what to do,
// said alike of a run and of a state that holds it.
std::string SameContent(const std::string& earlier, const std::string& odds) {
  return "the same content as " + earlier +
         " (its events and every entry's value and error as read; by "
         "chance " +
         odds +
         ": a job collected twice, or two jobs with the same random "
         "seed?): merging both would count the same events and scores "
         "twice; drop one, or merge them anyway with --allow-duplicates";
}

std::string Runs(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " run" : " runs");
}

}  // namespace

DuplicateRuns::Known DuplicateRuns::Known::Of(const RunSummary& run) {
  return {CopySignature(run), ShownName(run.file),
          FileKey(run.file, run.bytes)};
}

std::uint32_t DuplicateRuns::Where(std::string where, Kind kind) {
  // Both lists grow in step: the index returned stands for the run's text in theWhere and its kind
  // in theKind.
  theWhere.push_back(std::move(where));
  theKind.push_back(kind);
  return static_cast<std::uint32_t>(theWhere.size() - 1);
}

const DuplicateRuns::FileRun* DuplicateRuns::EarlierFile(
    const ContentHash& fileKey) const {
  // Files read so far may still wait in theFilesRead, so they are brought into the map first. This
  // const lookup therefore changes members, and two must not run at once.
  ListFilesRead();
  if (theByFile.empty()) return nullptr;
  const auto first = theByFile.find(fileKey);
  return first == theByFile.end() ? nullptr : &first->second;
}

void DuplicateRuns::TakeFile(const ContentHash& fileKey, std::uint32_t where,
                             std::uint32_t state) {
  // State 0 stands for a run read from its own file. Those are only listed here; the map is built
  // when a lookup or a state needs it, which a merge without states is spared.
  if (state == 0) {
    theFilesRead.emplace_back(fileKey, where);
    return;
  }
  // Comes before the state's entry, since emplace keeps the entry already there: a file read
  // earlier must stay the first holder of its key.
  ListFilesRead();
  theByFile.emplace(fileKey, FileRun{where, state});
  theStatesTaken = true;
}

void DuplicateRuns::ListFilesRead() const {
  for (const auto& [key, where] : theFilesRead) {
    theByFile.emplace(key, FileRun{where, 0});
  }
  theFilesRead.clear();
  theFilesRead.shrink_to_fit();
}

std::uint32_t DuplicateRuns::StateNumber(const std::string& state) {
  // A state's runs are taken one after the other.
  if (theStates.empty() || theStates.back() != state) {
    theStates.push_back(state);
  }
  // The size after the push, so numbers start at 1 and 0 stays free for runs read from files.
  return static_cast<std::uint32_t>(theStates.size());
}

void DuplicateRuns::CountIdentical(bool scoredNothing, bool byChance) {
  if (scoredNothing) {
    ++theIdenticalEmpty;
  } else if (byChance) {
    ++theIdenticalByChance;
  } else {
    ++theAllowed;
  }
}

std::optional<DuplicateRuns::Kind> DuplicateRuns::FirstKind(
    const ContentHash& hash) const {
  const std::uint32_t* first = theFirstBytes.Find(hash);
  if (first == nullptr) return std::nullopt;
  return theKind[*first];
}

const std::string* DuplicateRuns::Found(const ByHash& map,
                                        const ContentHash& hash) const {
  const std::uint32_t* first = map.Find(hash);
  return first == nullptr ? nullptr : &theWhere[*first];
}

const std::string* DuplicateRuns::EarlierBytes(const ContentHash& hash) const {
  return Found(theFirstBytes, hash);
}

const std::string* DuplicateRuns::Earlier(
    const RunSummary& run, const CopySignature& signature) const {
  // Content finds a copy spelled or stored otherwise; bytes find a run of a state taken without a
  // summary, of which no content is known.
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
  // The exponent is rounded down so as not to overstate the rarity: -12.7, if above the limit,
  // reads "about 1 in 10^12".
  return log10 <= RunProfile::kImplausible
             ? "below 1 in 10^" +
                   std::to_string(-static_cast<int>(RunProfile::kImplausible))
             : "about 1 in 10^" +
                   std::to_string(static_cast<int>(std::floor(-log10)));
}

void DuplicateRuns::Prefetch(const RunSummary& run, const Known& known) const {
  theFirst.Prefetch(known.signature.Identity());
  theFirstBytes.Prefetch(run.bytes);
  for (int grid = 0; grid < 2; ++grid) {
    theLastByKey[grid].Prefetch(known.signature.Key(grid));
  }
}

DuplicateRuns::Seen DuplicateRuns::Check(const RunSummary& run,
                                         Known known) const {
  Seen seen{std::move(known), Plausible(run), nullptr};
  // Looked up through seen, as known has been moved from. It is set even when duplicates are
  // allowed, for Take to count the run as identical.
  seen.earlier = Earlier(run, seen.known.signature);
  if (theAllow) return seen;
  // The very run a state holds, whatever chance would allow.
  const FileRun* held =
      theStatesTaken ? EarlierFile(seen.known.fileKey) : nullptr;
  if (held != nullptr && held->state != 0) {
    throw InputError(run.file, 0,
                     AlreadyMerged(StateName(held->state), "this very file"));
  }
  // An empty run, or one that chance could repeat, is not refused for a match from here on; Take
  // only counts it.
  if (run.scoredNothing || seen.plausible) return seen;
  // The same bytes as a run of a state, and the same content as no run
  // read from its file: that run under another name.
  const ContentHash& identity = seen.known.signature.Identity();
  // Passed over when the content is known only from runs read from files: the refusal further down
  // then names that run.
  if (!theFirst.Contains(identity) || theContentInState.count(identity) > 0) {
    const auto inState = theInState.find(run.bytes);
    if (inState != theInState.end()) {
      throw InputError(run.file, 0,
                       AlreadyMerged(StateName(inState->second.state),
                                     "its bytes as " + inState->second.run));
    }
  }
  if (const std::string* earlier = seen.earlier) {
    throw InputError(run.file, 0, SameContent(*earlier, Odds(run)));
  }
  return seen;
}

std::optional<std::string> DuplicateRuns::Take(const RunSummary& run,
                                               Seen seen) {
  // An empty run is filed as kRead as well, so code that goes by the kind has to test
  // scoredNothing first.
  const std::uint32_t where = Where(
      std::move(seen.known.shown),
      !run.scoredNothing && seen.plausible ? Kind::kReadByChance : Kind::kRead);
  TakeFile(seen.known.fileKey, where, 0);
  return TakeSignature(run, std::move(seen), where, where);
}

std::optional<std::string> DuplicateRuns::TakeSignature(
    const RunSummary& run, Seen seen, std::uint32_t where,
    std::uint32_t bytesWhere) {
  CopySignature& signature = seen.known.signature;
  const bool identical = seen.earlier != nullptr;
  // Recorded for an identical run too, so that the same content stored in other bytes is known by
  // those bytes later.
  theFirstBytes.Emplace(run.bytes, bytesWhere);
  if (identical) {
    CountIdentical(run.scoredNothing, seen.plausible);
    return std::nullopt;
  }
  theFirst.Emplace(signature.Identity(), where);
  std::optional<std::string> likely;
  if (!run.scoredNothing && !seen.plausible) {
    for (int grid = 0; grid < 2 && !likely; ++grid) {
      const std::uint32_t* last = theLastByKey[grid].Find(signature.Key(grid));
      // Walks from the latest signature with this key back to the first, through theBeforeByKey,
      // until one agrees. Sharing a key makes only a candidate, and a match is reported, not
      // refused.
      for (std::uint32_t s = last != nullptr ? *last : kNone; s != kNone;
           s = theBeforeByKey[grid][s]) {
        const auto& [other, file] = theSignatures[s];
        if (signature.Agrees(other)) {
          likely = theWhere[file] + ", by chance " + Odds(run);
          break;
        }
      }
    }
  }
  // A likely copy is not added, as the signature it agrees with stands for both.
  if (!likely) {
    const auto index = static_cast<std::uint32_t>(theSignatures.size());
    for (int grid = 0; grid < 2; ++grid) {
      // Puts the new signature at the head of its chain on each grid. If 0 and 4 share a key with
      // the new 7, last moves from 4 to 7 and the entry for 7 holds 4; the one for 0 holds kNone.
      // theBeforeByKey must gain one entry per signature, or the indices drift apart.
      const auto [last, isNew] =
          theLastByKey[grid].Emplace(signature.Key(grid), index);
      theBeforeByKey[grid].push_back(isNew ? kNone : *last);
      *last = index;
    }
    theSignatures.emplace_back(std::move(signature), where);
  }
  return likely;
}

void DuplicateRuns::CheckAndTake(const std::string& state,
                                 const std::vector<MergedRuns::Run>& runs) {
  // The whole state is checked before its first run is taken, so a refusal leaves none of it
  // recorded and its own runs are not mistaken for another state's. The empty list skips the
  // comparison by content.
  CheckState(state, runs, {});
  for (const MergedRuns::Run& run : runs) TakeFromState(state, run, nullptr);
}

void DuplicateRuns::CheckState(
    const std::string& state, const std::vector<MergedRuns::Run>& runs,
    const std::vector<const RunSummary*>& summaries) const {
  if (theAllow) return;
  CheckGivenBefore(state, runs);
  CheckShared(state, runs);
  // Of no bytes taken before: the content as read of a run taken before.
  for (std::size_t r = 0; r < runs.size() && r < summaries.size(); ++r) {
    const MergedRuns::Run& run = runs[r];
    const RunSummary* summary = summaries[r];
    if (summary == nullptr || summary->scoredNothing || Plausible(*summary) ||
        EarlierBytes(run.hash) != nullptr) {
      continue;
    }
    if (const std::string* earlier =
            Earlier(*summary, CopySignature(*summary))) {
      throw InputError(state, 0,
                       "this merge state holds " + ShownName(run.file) +
                           ", which has " +
                           SameContent(*earlier, Odds(*summary)));
    }
  }
}

void DuplicateRuns::CheckGivenBefore(
    const std::string& state, const std::vector<MergedRuns::Run>& runs) const {
  for (const MergedRuns::Run& run : runs) {
    const FileRun* same = EarlierFile(FileKey(run.file, run.hash));
    if (same != nullptr && same->state == 0) {
      throw InputError(
          state, 0, MergedHereAlready(theWhere[same->where], "this very file"));
    }
    // A file key found here belongs to another state, which CheckShared reports.
    if (same != nullptr || run.scoredNothing) continue;
    // Its bytes read before under another name, as a run that cannot
    // agree by chance: that run.
    if (FirstKind(run.hash) == Kind::kRead) {
      throw InputError(
          state, 0,
          MergedHereAlready(*EarlierBytes(run.hash),
                            "its bytes as " + ShownName(run.file)));
    }
  }
}

void DuplicateRuns::CheckShared(
    const std::string& state, const std::vector<MergedRuns::Run>& runs) const {
  // The states taken before that hold runs of this one, in the order
  // first met, with how many of them each holds.
  std::vector<std::pair<std::string, std::size_t>> states;
  std::string first;
  for (const MergedRuns::Run& run : runs) {
    const FileRun* same = EarlierFile(FileKey(run.file, run.hash));
    std::string other;
    std::string as;
    if (same != nullptr && same->state != 0) {
      other = StateName(same->state);
    } else if (!run.scoredNothing && FirstKind(run.hash) == Kind::kInState) {
      // Relies on TakeFromState entering the hash in theInState before its bytes are filed as
      // kInState, as at() throws on a missing one.
      const StateRun& inState = theInState.at(run.hash);
      other = StateName(inState.state);
      as = inState.run;
    } else {
      continue;
    }
    if (first.empty()) {
      first = ShownName(run.file);
      if (!as.empty() && as != first) first += ", as " + as + " there";
    }
    const auto it =
        std::find_if(states.begin(), states.end(),
                     [&](const auto& shared) { return shared.first == other; });
    if (it == states.end()) {
      states.emplace_back(other, 1);
    } else {
      ++it->second;
    }
  }
  if (states.empty()) return;
  std::string message = "shares ";
  std::size_t shared = 0;
  for (std::size_t i = 0; i < states.size(); ++i) {
    // Three states read "2 runs with merge state A, 1 run with merge state B and 3 runs with merge
    // state C", with shared at 6.
    if (i > 0) message += i + 1 == states.size() ? " and " : ", ";
    message += Runs(states[i].second) + " with merge state " + states[i].first;
    shared += states[i].second;
  }
  message += ", given before it";
  message += shared == 1 ? " (" + first + ")" : " (the first: " + first + ")";
  message += shared == 1
                 ? ": merging it again would count its events and scores twice"
                 : ": merging them again would count their events and scores "
                   "twice";
  message += states.size() == 1
                 ? "; leave out one of the two states, or make one again "
                   "without the runs the other holds"
                 : "; leave out this state, or make it again without the "
                   "runs the others hold";
  throw InputError(state, 0, message);
}

std::optional<std::string> DuplicateRuns::TakeFromState(
    const std::string& state, const MergedRuns::Run& run,
    const RunSummary* summary) {
  // Without a summary the chance is unknown, and the run is filed as one that cannot agree by
  // chance.
  const bool byChance =
      summary != nullptr && !summary->scoredNothing && Plausible(*summary);
  const std::uint32_t where =
      Where(ShownName(run.file) + " (in merge state " + ShownName(state) + ")",
            byChance ? Kind::kInStateByChance : Kind::kInState);
  const std::uint32_t number = StateNumber(ShownName(state));
  TakeFile(FileKey(run.file, run.hash), where, number);
  theInState.emplace(run.hash, StateRun{ShownName(run.file), number});
  if (summary != nullptr) {
    // Known by its content as a run given here would be, under its own
    // name, so that the checks say of it what they say in one go.
    Seen seen{Known{CopySignature(*summary), {}, {}}, Plausible(*summary),
              nullptr};
    seen.earlier = Earlier(*summary, seen.known.signature);
    theContentInState.insert(seen.known.signature.Identity());
    // Files the run a second time with the same kind: content leads to its plain name, bytes to
    // the name with the state. The summary's bytes have to equal run.hash, or CheckShared's lookup
    // in theInState fails.
    return TakeSignature(*summary, std::move(seen),
                         Where(ShownName(run.file), theKind[where]), where);
  }
  // With no summary the run is known by its bytes alone: the kind of their first holder says
  // whether chance may explain the match, and that holder keeps the entry.
  if (const std::optional<Kind> first = FirstKind(run.hash)) {
    CountIdentical(run.scoredNothing, *first == Kind::kReadByChance ||
                                          *first == Kind::kInStateByChance);
    return std::nullopt;
  }
  theFirstBytes.Emplace(run.hash, where);
  return std::nullopt;
}
