#include "checks/ValueAgreement.hh"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "checks/StudentTail.hh"

namespace {

// Degrees of freedom past which Student's t is taken at this many: its
// tail is then within 1% of the normal's, and heavier, so the test only
// errs on the side of fewer warnings.
constexpr double kMostFreedom = 1000;

// The share of its bound past which a test of the first round is looked at
// again in the later ones.
constexpr double kCandidate = 0.25;

// An error of 0 is no measure of the error (one hit, or a value written
// without one).
bool WellMeasured(G4double value, G4double error) {
  return value != 0 && error != 0 && std::isfinite(value) &&
         std::isfinite(error) &&
         std::fabs(error) <= ValueAgreement::kWellMeasured * std::fabs(value);
}

// The sums of one quantity over the runs in the rest.
struct Sums {
  G4double events = 0;
  G4double weighted = 0;  // events times value
  G4double variance = 0;  // events^2 times error^2 (entries)
  G4double centred = 0;   // events times (value - centre) (SUM ALL)
  G4double squares = 0;   // events times (value - centre)^2 (SUM ALL)
  std::size_t runs = 0;

  void Add(G4double n, G4double value, G4double error, G4double centre) {
    const G4double d = value - centre;
    events += n;
    weighted += n * value;
    variance += n * n * error * error;
    centred += n * d;
    squares += n * d * d;
    ++runs;
  }
  void Remove(G4double n, G4double value, G4double error, G4double centre) {
    const G4double d = value - centre;
    events -= n;
    weighted -= n * value;
    variance = std::max(variance - n * n * error * error, 0.0);
    centred -= n * d;
    squares = std::max(squares - n * d * d, 0.0);
    --runs;
  }
};

// One run's value against the rest's: the run's and the rest's errors.
struct Against {
  G4double mean = 0;  // the rest's
  G4double own = 0;
  G4double rest = 0;
  G4double freedom = 0;  // of the estimated spread; 0 for a known one
};

}  // namespace

std::uint32_t ValueAgreement::QuantityOf(std::uint32_t pair, bool entry,
                                         std::uint64_t key,
                                         const std::string& index) {
  const auto [it, isNew] = theQuantityIds.try_emplace(
      {pair * 2 + (entry ? 1 : 0), key},
      static_cast<std::uint32_t>(theQuantities.size()));
  if (isNew) theQuantities.push_back({pair, entry, key, 0, index});
  return it->second;
}

void ValueAgreement::Measure(std::uint32_t quantity, std::uint32_t run,
                             G4double value, G4double error) {
  G4double& scale = theQuantities[quantity].scale;
  if (scale == 0 && value != 0) scale = std::fabs(value);
  const G4double by = scale != 0 ? scale : 1;
  theMeasured.push_back({quantity, run, static_cast<float>(value / by),
                         static_cast<float>(error / by)});
}

void ValueAgreement::Add(std::size_t run, std::uint32_t pair, G4double events,
                         const RunSummary::Scorer& scorer) {
  const auto run32 = static_cast<std::uint32_t>(run);
  if (run >= theEvents.size()) theEvents.resize(run + 1, 0);
  theEvents[run] = events;
  if (std::isfinite(scorer.sumAll)) {
    Measure(QuantityOf(pair, false, 0, std::string()), run32, scorer.sumAll,
            std::isfinite(scorer.sumAllError) ? scorer.sumAllError : 0);
  }
  // A sample with a value that is no number says nothing of the bins it
  // lacks: the scorer's entries are left out.
  for (const RunSummary::Entry& entry : scorer.sample) {
    if (!std::isfinite(entry.value)) return;
  }
  for (const RunSummary::Entry& entry : scorer.sample) {
    Measure(QuantityOf(pair, true, entry.key, entry.index), run32, entry.value,
            std::isfinite(entry.error) ? entry.error : 0);
  }
  const bool full = scorer.sample.size() >= RunSummary::kSample;
  theCovers.push_back({pair, run32,
                       full ? scorer.sample.back().key
                            : std::numeric_limits<std::uint64_t>::max()});
}

// The search over the measurements, a stretch of them for each quantity
// in the order of the quantities, each stretch in merge order.
class ValueAgreement::Search {
 public:
  Search(const std::deque<Measured>& measured,
         const std::vector<Quantity>& quantities,
         const std::deque<Cover>& covers, const std::vector<G4double>& events,
         WorkerPool* pool);

  // The next odd run, if any is beyond its bound.
  bool Next(Finding& finding);
  void LeaveOut(std::size_t run) { theOut[run] = true; }

 private:
  struct Stretch {
    std::size_t begin = 0;  // in theSorted
    std::size_t end = 0;
    std::uint32_t quantity = 0;
    bool entry = false;
    G4double centre = 0;
    Sums sums;  // of the runs not left out, zeros included
    // The member whose share of the sums is the largest, and the sums
    // without it, added afresh: taken from the sums they would lose the
    // precision of the rest.
    std::size_t largest = 0;
    Sums withoutLargest;
    // The runs that scored 0 there, for an entry.
    std::vector<std::uint32_t> zeros;
  };

  // The best test of a piece of the stretches (Pieces), in their order:
  // where it is and its share of its bound; and the tests of the first
  // round within kCandidate of their bound, in order.
  struct Best {
    G4double worst = 1;
    const Stretch* where = nullptr;
    std::size_t at = 0;
    std::vector<std::pair<std::size_t, std::size_t>> candidates;
  };

  const Measured& At(std::size_t i) const { return theSorted[i]; }
  // Splits the stretches into pieces of about as many measurements, a few
  // for each of the pool's threads, for the passes over them.
  void Pieces();
  // Runs pass(first, end) on each piece of stretches, on the pool.
  void EachPiece(
      const std::function<void(std::size_t, std::size_t, std::size_t)>& pass);
  void Total();
  void Total(Stretch& s) const;
  void TotalZeros();
  bool Compare(const Stretch& s, std::size_t i, Against& against) const;
  bool CompareZero(const Stretch& s, std::uint32_t run, Against& against) const;
  // The stretch's test of its i-th member, or of its zero run i - size.
  bool Test(const Stretch& s, std::size_t i, Against& against,
            G4double& value) const;
  G4double Bound(bool entry, G4double freedom);
  // The share of its bound of the stretch's i-th test, -1 for none;
  // freedom and bound are those of the last test scored, kept between
  // calls.
  G4double Score(const Stretch& s, std::size_t i, G4double& freedom,
                 G4double& bound);
  // Takes the test as the best so far where it is worse, or as bad and of
  // a SUM ALL where the best is an entry's, which says the most of the run.
  static void Consider(Best& best, const Stretch& s, std::size_t i,
                       G4double share);

  WorkerPool* thePool;
  std::vector<std::size_t> thePieces;  // the first stretch of each, and end
  std::mutex theBoundsLock;
  const std::vector<Quantity>& theQuantities;
  const std::vector<G4double>& theEvents;
  std::vector<Measured> theSorted;  // by quantity, each in merge order
  std::vector<bool> theOut;
  std::vector<bool> theMember;  // runs of the stretch at hand, by run
  std::vector<Stretch> theStretches;
  // The tests of the first round within a share kCandidate of their bound,
  // by stretch and place: the later rounds look at these only.
  std::vector<std::pair<std::size_t, std::size_t>> theCandidates;
  // Per pair, the covers of its runs by key, largest first, and the
  // stretches of its entries.
  std::unordered_map<std::uint32_t, std::vector<Cover>> theCovers;
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> theEntryStretches;
  std::size_t theTests[2] = {0, 0};  // SUM ALL, entries
  bool theCounted = false;
  bool theLooked = false;
  bool theZerosListed = false;
  std::unordered_map<G4double, G4double> theBounds[2];
};

ValueAgreement::Search::Search(const std::deque<Measured>& measured,
                               const std::vector<Quantity>& quantities,
                               const std::deque<Cover>& covers,
                               const std::vector<G4double>& events,
                               WorkerPool* pool)
    : thePool(pool),
      theQuantities(quantities),
      theEvents(events),
      theOut(events.size(), false),
      theMember(events.size(), false) {
  // By quantity, each in merge order: counted, then placed.
  std::vector<std::size_t> starts(quantities.size() + 1, 0);
  for (const Measured& m : measured) ++starts[m.quantity + 1];
  for (std::size_t q = 0; q < quantities.size(); ++q) {
    starts[q + 1] += starts[q];
  }
  theSorted.resize(measured.size());
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (const Measured& m : measured) theSorted[next[m.quantity]++] = m;
  for (std::uint32_t q = 0; q < quantities.size(); ++q) {
    Stretch s;
    s.begin = starts[q];
    s.end = starts[q + 1];
    s.quantity = q;
    s.entry = quantities[q].entry;
    // An entry is worth comparing where some run measured it well.
    bool useful = !s.entry;
    for (std::size_t k = s.begin; k < s.end && !useful; ++k) {
      useful = WellMeasured(At(k).value, At(k).error);
    }
    if (!useful || s.begin == s.end) continue;
    if (s.entry) {
      theEntryStretches[quantities[q].pair].push_back(theStretches.size());
    }
    theStretches.push_back(s);
  }
  for (const Cover& cover : covers) {
    if (theEntryStretches.count(cover.pair) != 0) {
      theCovers[cover.pair].push_back(cover);
    }
  }
  for (auto& [pair, list] : theCovers) {
    std::sort(list.begin(), list.end(), [](const Cover& a, const Cover& b) {
      return a.key > b.key || (a.key == b.key && a.run < b.run);
    });
  }
  Pieces();
}

void ValueAgreement::Search::Pieces() {
  // Pieces of fewer measurements than this are not worth a task.
  constexpr std::size_t kLeast = 4096;
  thePieces.assign(1, 0);
  const std::size_t threads = thePool != nullptr ? thePool->Size() : 1;
  if (threads == 1) {
    // One piece: every stretch in order, on this thread.
    thePieces.push_back(theStretches.size());
    return;
  }
  std::size_t all = 0;
  for (const Stretch& s : theStretches) all += s.end - s.begin;
  const std::size_t each = std::max(kLeast, all / (4 * threads) + 1);
  std::size_t held = 0;
  for (std::size_t k = 0; k < theStretches.size(); ++k) {
    held += theStretches[k].end - theStretches[k].begin;
    if (held >= each && k + 1 < theStretches.size()) {
      thePieces.push_back(k + 1);
      held = 0;
    }
  }
  thePieces.push_back(theStretches.size());
}

void ValueAgreement::Search::EachPiece(
    const std::function<void(std::size_t, std::size_t, std::size_t)>& pass) {
  WorkerPool::RunOn(
      thePieces.size() > 2 ? thePool : nullptr, thePieces.size() - 1,
      [&](std::size_t p) { pass(p, thePieces[p], thePieces[p + 1]); });
}

void ValueAgreement::Search::Total() {
  EachPiece([this](std::size_t, std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k) Total(theStretches[k]);
  });
  TotalZeros();
}

void ValueAgreement::Search::Total(Stretch& s) const {
  G4double events = 0;
  G4double weighted = 0;
  for (std::size_t i = s.begin; i < s.end; ++i) {
    const Measured& m = At(i);
    if (theOut[m.run]) continue;
    const G4double n = theEvents[m.run];
    events += n;
    weighted += n * m.value;
  }
  s.centre = events > 0 ? weighted / events : 0;
  s.sums = Sums();
  G4double largest = -1;
  s.largest = s.end;
  for (std::size_t i = s.begin; i < s.end; ++i) {
    const Measured& m = At(i);
    if (theOut[m.run]) continue;
    const G4double n = theEvents[m.run];
    s.sums.Add(n, m.value, m.error, s.centre);
    const G4double d = m.value - s.centre;
    const G4double share =
        s.entry ? n * n * m.error * m.error + std::fabs(n * m.value)
                : n * d * d;
    if (share > largest) {
      largest = share;
      s.largest = i;
    }
  }
  s.withoutLargest = Sums();
  for (std::size_t i = s.begin; i < s.end; ++i) {
    const Measured& m = At(i);
    if (theOut[m.run] || i == s.largest) continue;
    s.withoutLargest.Add(theEvents[m.run], m.value, m.error, s.centre);
  }
}

void ValueAgreement::Search::TotalZeros() {
  // A run whose sample holds every entry up to a key at or past the
  // entry's, and not the entry, scored 0 there: it adds its events and
  // nothing else. Every run that sampled the entry has such a key, so the
  // runs with one, less those that sampled it, are the zeros. They are
  // listed once, in the first round, when no run is left out.
  if (!theZerosListed) {
    for (const auto& [pair, stretches] : theEntryStretches) {
      const std::vector<Cover>& covers = theCovers[pair];
      for (const std::size_t index : stretches) {
        Stretch& s = theStretches[index];
        const std::uint64_t key = theQuantities[s.quantity].key;
        const auto past = std::partition_point(
            covers.begin(), covers.end(),
            [&](const Cover& cover) { return cover.key >= key; });
        const auto count = static_cast<std::size_t>(past - covers.begin());
        if (count <= s.end - s.begin) continue;
        for (std::size_t i = s.begin; i < s.end; ++i) {
          theMember[At(i).run] = true;
        }
        for (std::size_t c = 0; c < count; ++c) {
          if (!theMember[covers[c].run]) s.zeros.push_back(covers[c].run);
        }
        for (std::size_t i = s.begin; i < s.end; ++i) {
          theMember[At(i).run] = false;
        }
      }
    }
    theZerosListed = true;
  }
  for (Stretch& s : theStretches) {
    for (const std::uint32_t run : s.zeros) {
      if (theOut[run]) continue;
      for (Sums* sums : {&s.sums, &s.withoutLargest}) {
        sums->events += theEvents[run];
        ++sums->runs;
      }
    }
  }
}

bool ValueAgreement::Search::Compare(const Stretch& s, std::size_t i,
                                     Against& against) const {
  const Measured& m = At(i);
  const G4double n = theEvents[m.run];
  Sums rest = s.withoutLargest;
  if (i != s.largest) {
    rest = s.sums;
    rest.Remove(n, m.value, m.error, s.centre);
  }
  if (!(rest.events > 0)) return false;
  against.mean = rest.weighted / rest.events;
  const G4double printed = ValueAgreement::kPrinted * against.mean;
  if (s.entry) {
    if (!WellMeasured(m.value, m.error) || rest.runs < 2) return false;
    against.rest = std::sqrt(rest.variance) / rest.events;
    if (!WellMeasured(against.mean, against.rest)) return false;
    // The run's error as the rest's per-event spread gives it for its
    // events: the run's own error follows its value where the deposits
    // are skewed, which would make low runs look significant, and an odd
    // run's own spread is odd too.
    against.own =
        std::sqrt(rest.variance / rest.events / n + printed * printed);
    against.rest = std::sqrt(against.rest * against.rest + printed * printed);
    against.freedom = 0;
    return true;
  }
  if (rest.runs < 3) return false;
  // The per-event variance from the rest's scatter about its own mean,
  // or from the errors the rest states where those say more: a scatter
  // that falls low by chance then makes no false alarm where the errors
  // are right.
  const G4double mean = rest.centred / rest.events;
  const G4double scatter =
      std::max(std::max(rest.squares - rest.events * mean * mean, 0.0) /
                   static_cast<G4double>(rest.runs - 1),
               rest.variance / rest.events);
  against.own = std::sqrt(scatter / n + printed * printed);
  against.rest = std::sqrt(scatter / rest.events + printed * printed);
  against.freedom = static_cast<G4double>(rest.runs - 1);
  return WellMeasured(against.mean, against.own) &&
         WellMeasured(against.mean, against.rest);
}

bool ValueAgreement::Search::CompareZero(const Stretch& s, std::uint32_t run,
                                         Against& against) const {
  // A run that scored nothing where the rest predicts a value measured to
  // kWellMeasured for its events: judged by that prediction.
  const G4double n = theEvents[run];
  Sums rest = s.sums;
  rest.Remove(n, 0, 0, s.centre);
  if (!(rest.events > 0) || rest.runs < 2) return false;
  against.mean = rest.weighted / rest.events;
  const G4double printed = ValueAgreement::kPrinted * against.mean;
  against.rest = std::sqrt(rest.variance) / rest.events;
  if (!WellMeasured(against.mean, against.rest)) return false;
  against.own = std::sqrt(rest.variance / rest.events / n + printed * printed);
  against.rest = std::sqrt(against.rest * against.rest + printed * printed);
  against.freedom = 0;
  return WellMeasured(against.mean, against.own);
}

bool ValueAgreement::Search::Test(const Stretch& s, std::size_t i,
                                  Against& against, G4double& value) const {
  const std::size_t members = s.end - s.begin;
  if (i < members) {
    const Measured& m = At(s.begin + i);
    value = m.value;
    return !theOut[m.run] && Compare(s, s.begin + i, against);
  }
  value = 0;
  const std::uint32_t run = s.zeros[i - members];
  return !theOut[run] && CompareZero(s, run, against);
}

G4double ValueAgreement::Search::Bound(bool entry, G4double freedom) {
  freedom = std::min(freedom, kMostFreedom);
  // Asked for from every piece at once.
  const std::lock_guard<std::mutex> lock(theBoundsLock);
  const auto [it, isNew] = theBounds[entry].try_emplace(freedom, 0);
  if (isNew) {
    const G4double alpha = (entry ? ValueAgreement::kEntryFalseAlarms
                                  : ValueAgreement::kSumAllFalseAlarms) /
                           static_cast<G4double>(theTests[entry]);
    // A known spread: the normal's tail.
    it->second = StudentTail::Critical(alpha, freedom > 0 ? freedom : 1e12);
  }
  return it->second;
}

G4double ValueAgreement::Search::Score(const Stretch& s, std::size_t i,
                                       G4double& freedom, G4double& bound) {
  Against against;
  G4double value;
  if (!Test(s, i, against, value)) return -1.0;
  const G4double z =
      (value - against.mean) /
      std::sqrt(against.own * against.own + against.rest * against.rest);
  if (!std::isfinite(z)) return -1.0;
  if (against.freedom != freedom) {
    freedom = against.freedom;
    bound = Bound(s.entry, freedom);
  }
  // As a share of its bound, so that both kinds of test compare.
  return std::fabs(z) / bound;
}

void ValueAgreement::Search::Consider(Best& best, const Stretch& s,
                                      std::size_t i, G4double share) {
  if (share > best.worst || (share == best.worst && best.where != nullptr &&
                             !s.entry && best.where->entry)) {
    best.worst = share;
    best.where = &s;
    best.at = i;
  }
}

bool ValueAgreement::Search::Next(Finding& finding) {
  Total();
  if (!theCounted) {
    // The bounds, set by the tests of all runs.
    std::vector<std::array<std::size_t, 2>> tests(thePieces.size() - 1);
    EachPiece([&](std::size_t p, std::size_t first, std::size_t end) {
      tests[p] = {0, 0};
      for (std::size_t k = first; k < end; ++k) {
        const Stretch& s = theStretches[k];
        Against against;
        G4double value;
        const std::size_t count = s.end - s.begin + s.zeros.size();
        for (std::size_t i = 0; i < count; ++i) {
          if (Test(s, i, against, value)) ++tests[p][s.entry];
        }
      }
    });
    for (const auto& piece : tests) {
      theTests[0] += piece[0];
      theTests[1] += piece[1];
    }
    theCounted = true;
  }
  Best best;
  if (!theLooked) {
    // Each piece's best in its order, then the pieces' in theirs: the
    // best the stretches give one after the other.
    std::vector<Best> pieces(thePieces.size() - 1);
    EachPiece([&](std::size_t p, std::size_t first, std::size_t end) {
      Best& mine = pieces[p];
      for (std::size_t k = first; k < end; ++k) {
        const Stretch& s = theStretches[k];
        // The bound of the last degrees of freedom, which the members of
        // a stretch share.
        G4double freedom = -1;
        G4double bound = 0;
        const std::size_t count = s.end - s.begin + s.zeros.size();
        for (std::size_t i = 0; i < count; ++i) {
          const G4double share = Score(s, i, freedom, bound);
          if (share > kCandidate) mine.candidates.emplace_back(k, i);
          Consider(mine, s, i, share);
        }
      }
    });
    for (const Best& piece : pieces) {
      theCandidates.insert(theCandidates.end(), piece.candidates.begin(),
                           piece.candidates.end());
      if (piece.where != nullptr) {
        Consider(best, *piece.where, piece.at, piece.worst);
      }
    }
    theLooked = true;
  } else {
    // Leaving a run out moves the others' tests little: those far within
    // their bounds in the first round stay within them.
    for (const auto& [k, i] : theCandidates) {
      const Stretch& s = theStretches[k];
      G4double freedom = -1;
      G4double bound = 0;
      Consider(best, s, i, Score(s, i, freedom, bound));
    }
  }
  if (best.where == nullptr) return false;
  const Stretch* where = best.where;
  const std::size_t at = best.at;
  Against against;
  G4double value;
  Test(*where, at, against, value);
  const std::size_t members = where->end - where->begin;
  finding.run =
      at < members ? At(where->begin + at).run : where->zeros[at - members];
  finding.quantity = where->quantity;
  finding.ratio = value / against.mean;
  const G4double own = against.own / against.mean;
  const G4double rest = finding.ratio * against.rest / against.mean;
  finding.error = std::sqrt(own * own + rest * rest);
  return true;
}

std::vector<ValueAgreement::Finding> ValueAgreement::Find(
    bool& more, WorkerPool* pool) const {
  Search search(theMeasured, theQuantities, theCovers, theEvents, pool);
  std::vector<Finding> found;
  more = false;
  Finding finding;
  while (search.Next(finding)) {
    if (found.size() == kMostOdd) {
      more = true;
      break;
    }
    search.LeaveOut(finding.run);
    found.push_back(finding);
  }
  std::sort(found.begin(), found.end(),
            [](const Finding& a, const Finding& b) { return a.run < b.run; });
  return found;
}

std::string ValueAgreement::Said(const Finding& finding) const {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%.3g +- %.2g", finding.ratio,
                finding.error);
  const Quantity& quantity = theQuantities[finding.quantity];
  return (quantity.entry ? " index " + quantity.index : "") + " is " + numbers +
         " times the rest";
}
