// The indexed merges give what the plain nested loops of the scorer and
// file merges give. A reference model kept here, written on its own
// (records, index match, accumulation, nested-loop merges and report, with
// the library's two deviations: appended scorers and the variance clamp),
// runs the same randomized cases as the library. Every entry's sums, every
// scorer's counts, the sharing of entries between lists, the event totals,
// the fatal reports and the printed reports must agree, and so must the
// positions each scorer merge reports for the entries it took (the
// matching step that FileMerge::Merge tells its caller of). The reference
// nested loops on the library's records (NestedLoopMerge) must also write
// the same diagnostics as its indexed merge. The file merge made in its
// steps, as a caller that spreads it over threads makes it
// (FileMerge::PairScorers, each scorer's ScorerMerge::MatchEntries or its
// StartMatch, LookUpEntries over ranges in shuffled order and FinishMatch,
// then AccumulateEntries over ranges in shuffled order), must give the same
// records, targets and report as well, and so must every merge whose
// target's indexes were readied ahead (ScorerMerge::PrepareMatch).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "EntryLookup.hh"
#include "EntryTargets.hh"
#include "FileMerge.hh"
#include "KvGenUtils.hh"
#include "NestedLoopMerge.hh"
#include "ScorerMerge.hh"
#include "TestSupport.hh"

namespace {

// ---------------------------------------------------------------------------
// The reference model.
namespace ref {

struct Scorer;

struct Entry {
  std::string index;
  bool sumAll = false;
  long double divErr = 0, invErr2 = 0, tot = 0, score = 0, sq = 0, err = 0;
  int nFiles = 1;
  Scorer* owner = nullptr;
};

struct Scorer {
  std::string mfd, ps;
  double nEvents = 0, nEntries = 0;
  int nFiles = 1;
  std::vector<Entry*> list;
};

struct File {
  std::vector<Scorer*> list;
};

// One scorer merge of a file merge: the receiving scorer, the merged one,
// and for each entry taken from it the position it went to and whether it
// was adopted there.
template <class ScorerType>
struct ScorerMergeRecord {
  const ScorerType* into = nullptr;
  const ScorerType* from = nullptr;
  std::vector<std::pair<std::size_t, bool>> targets;
};

struct World {
  std::map<std::string, double> registry;
  std::vector<ScorerMergeRecord<Scorer>> merges;
  int reports = 0;  // fatal reports of a missing entry
  // How often the hard cases came up.
  std::size_t rangeMatches = 0;    // matched with a different text
  std::size_t adoptedMatches = 0;  // matched an entry adopted in this merge
  std::size_t surplusMatches = 0;  // matched a surplus entry the count reached
  std::size_t laterFirst = 0;      // a later duplicate existed past the match
  std::vector<std::unique_ptr<Entry>> entries;
  std::vector<std::unique_ptr<Scorer>> scorers;
  std::vector<File> files;

  Entry* NewEntry(const std::vector<G4String>& w, bool sumAll) {
    auto word = [&](std::size_t i) {
      return i < w.size() ? std::strtod(w[i].c_str(), nullptr) : 0.;
    };
    auto e = std::make_unique<Entry>();
    e->sumAll = sumAll;
    e->score = word(3);
    e->tot = e->score;
    if (sumAll) {
      e->index = "SUM ALL";
      e->err = word(5);
    } else {
      e->index = w.size() > 1 ? w[1] : "";
      e->err = e->score * word(5);
    }
    e->sq = e->score * e->score;
    if (e->err != 0) {
      const long double e2 = e->err * e->err;
      e->divErr = e->score / e2;
      e->invErr2 = 1. / e2;
    }
    entries.push_back(std::move(e));
    return entries.back().get();
  }

  void AddEntry(Scorer& s, Entry* e, bool multiply) {
    s.list.push_back(e);
    e->owner = &s;
    if (multiply) e->tot *= s.nEvents;
  }
};

std::size_t Separator(const std::string& t) {
  for (std::size_t p = 1; p < t.size(); ++p) {
    if (t[p] == '-' && t[p - 1] != 'e' && t[p - 1] != 'E') return p;
  }
  return std::string::npos;
}

bool Match(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::size_t sa = Separator(a), sb = Separator(b);
  if (sa == std::string::npos || sb == std::string::npos) return false;
  const G4String la = a.substr(0, sa), ha = a.substr(sa + 1);
  const G4String lb = b.substr(0, sb), hb = b.substr(sb + 1);
  if (!KvGenUtils::IsNumber(la) || !KvGenUtils::IsNumber(lb) ||
      !KvGenUtils::IsNumber(ha) || !KvGenUtils::IsNumber(hb)) {
    return false;
  }
  return KvGenUtils::GetValue(la) == KvGenUtils::GetValue(lb) &&
         KvGenUtils::GetValue(ha) == KvGenUtils::GetValue(hb);
}

void Add(Entry& s, const Entry& o) {
  s.tot += o.tot;
  s.score += o.score;
  s.nFiles++;
  s.sq += o.sq;
  const long double e = o.err;
  if (e != 0) {
    const long double e2 = e * e;
    s.divErr += o.score / e2;
    s.invErr2 += 1. / e2;
  }
}

std::vector<std::pair<std::size_t, bool>> MergeScorer(World& w, Scorer& s,
                                                      const Scorer& o) {
  std::vector<std::pair<std::size_t, bool>> targets;
  const std::size_t sizeBefore = s.list.size();
  std::size_t candidatesBefore = 0;
  while (candidatesBefore < sizeBefore &&
         double(candidatesBefore) < s.nEntries + 1) {
    ++candidatesBefore;
  }
  for (std::size_t i = 0; double(i) < o.nEntries + 1; ++i) {
    if (i >= o.list.size()) {
      ++w.reports;
      break;
    }
    Entry* e = o.list[i];
    bool matched = false;
    for (std::size_t j = 0; double(j) < s.nEntries + 1 && j < s.list.size();
         ++j) {
      if (Match(s.list[j]->index, e->index)) {
        w.rangeMatches += s.list[j]->index != e->index;
        w.adoptedMatches += j >= sizeBefore;
        w.surplusMatches += j >= candidatesBefore && j < sizeBefore;
        for (std::size_t k = j + 1; k < s.list.size(); ++k) {
          if (Match(s.list[k]->index, e->index)) {
            ++w.laterFirst;
            break;
          }
        }
        Add(*s.list[j], *e);
        targets.emplace_back(j, false);
        matched = true;
        break;
      }
    }
    if (!matched) {
      targets.emplace_back(s.list.size(), true);
      w.AddEntry(s, e, false);
      s.nEntries += 1;
    }
  }
  s.nFiles++;
  return targets;
}

void RecordMerge(World& w, Scorer& s, const Scorer& o) {
  w.merges.push_back({&s, &o, MergeScorer(w, s, o)});
}

bool SameNames(const Scorer& a, const Scorer& b) {
  return a.mfd == b.mfd && a.ps == b.ps;
}

void MergeFile(World& w, File& f, const File& o) {
  const std::size_t nMine = f.list.size(), nOther = o.list.size();
  std::set<const Scorer*> merged;
  for (std::size_t i = 0; i < nMine; ++i) {
    for (std::size_t j = 0; j < nOther; ++j) {
      if (SameNames(*f.list[i], *o.list[j])) {
        RecordMerge(w, *f.list[i], *o.list[j]);
        merged.insert(o.list[j]);
      }
    }
  }
  for (std::size_t j = 0; j < nOther; ++j) {
    Scorer* t = o.list[j];
    if (merged.count(t)) continue;
    bool taken = false;
    for (std::size_t i = nMine; i < f.list.size() && !taken; ++i) {
      if (SameNames(*t, *f.list[i])) {
        RecordMerge(w, *f.list[i], *t);
        taken = true;
      }
    }
    if (!taken) f.list.push_back(t);
  }
}

void Print(World& w, const File& f, long nEventsSum, std::ostream& out) {
  out << "  Number of events processed : " << nEventsSum << std::endl;
  for (const Scorer* s : f.list) {
    out << " MultiFunctionalDet: " << s->mfd << std::endl;
    out << " PrimitiveScorer: " << s->ps << std::endl;
    out << " Number of entries= " << s->nEntries << std::endl;
    for (const Entry* e : s->list) {
      const int n = e->owner ? e->owner->nFiles : e->nFiles;
      const std::string ps = e->owner ? e->owner->ps : "";
      long double wavg = 0, werr = 0;
      if (e->invErr2 != 0) {
        wavg = e->divErr / e->invErr2;
        if (wavg != 0) werr = 1. / std::sqrt(double(e->invErr2));
      }
      const long double avg = e->score / n;
      long double var = e->sq / n - avg * avg;
      if (var < 0) var = 0;
      const double disp = std::sqrt(double(var / (n - 1)));
      out << (e->sumAll ? ps + " " : std::string(" index: "));
      const double mean = double(e->tot / w.registry[ps]);
      const double rel = mean != 0 ? disp / mean : 0.;
      out << e->index << "  = " << mean << " +-(REL) " << rel << " Average "
          << avg;
      const double wrel = wavg != 0 ? double(werr / wavg) : 0.;
      out << " weighted_average " << wavg << " +-(REL) " << wrel << std::endl;
    }
  }
}

}  // namespace ref

// ---------------------------------------------------------------------------
// Random cases.

const std::vector<std::string> kIndices = {
    "0",
    "1",
    "2",
    "3",
    "7",
    "03",
    "10",
    "1-2",
    "1.0-2.0",
    "1e0-2e0",
    "+1-2",
    "1-2.0",
    "1-3",
    "2-1",
    "-5--3",
    "-5.0--3",
    "-5--3.0",
    "-5--3.5",
    "1e-05-2e-05",
    "1E-5-2E-5",
    "1e-5-2e-5",
    "0.00001-0.00002",
    "0.000010000000000-0.0000200000000000",
    "1.00000000000000000001-2",
    "0-1",
    "-0-1",
    "0.0-1",
    "-0.0-1.0",
    "0-0",
    "0--0",
    "-0--0",
    "a-b",
    "a-c",
    "1-b",
    "nan-1",
    "nan-1.0",
    "inf-1",
    "1e999-2",
    "1e400-2",
    "1-1e999",
    "1-",
    "1.0-",
    "-",
    "--",
    "1e-",
    "1E5-2",
    "100000-2",
    "1e5-2",
    "1e+5-2",
    "5e-5"};

// Texts that only a caller changing an entry can give: not one word.
const std::vector<std::string> kOddTexts = {"SUM ALL", "", "1 - 2", "1-2 "};

struct BlockSpec {
  std::string mfd, ps;
  double nEvents = 0, nEntries = 0;
  std::vector<std::vector<G4String>> lines;  // split into words
  std::vector<bool> sumAll;
};

struct FileSpec {
  std::vector<BlockSpec> blocks;
};

// One step after all files are built: a file merge, or a change a caller
// may make to a scorer between merges.
struct Step {
  enum Kind {
    kMerge,
    kSetText,
    kAppend,
    kSetCount,
    kPop,
    kSwap,
    kSelfScorer
  } kind = kMerge;
  std::size_t target = 0, source = 0;    // files
  std::size_t scorer = 0, a = 0, b = 0;  // positions, taken modulo sizes
  std::string text;
  double count = 0;
};

struct Case {
  std::vector<FileSpec> files;
  std::vector<Step> steps;
  int verbosity = 0;
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : theRng(seed) {}

  Case Make() {
    Case c;
    // A few cases with hundreds of entries grow the index's tables.
    const bool big = Chance(0.03);
    const std::size_t nFiles = 1 + Int(0, 4);
    for (std::size_t f = 0; f < nFiles; ++f) c.files.push_back(File(big));
    for (std::size_t f = 1; f < nFiles; ++f) {
      while (Chance(0.3)) c.steps.push_back(Change(nFiles));
      Step merge;
      merge.target = Chance(0.1) ? Int(0, nFiles - 1) : 0;
      merge.source = Chance(0.08) ? Int(0, nFiles - 1) : f;
      c.steps.push_back(merge);
    }
    if (Chance(0.3)) c.steps.push_back(Change(nFiles));
    // Diagnostics are compared on small cases only: they are long.
    c.verbosity = !big && Chance(0.1) ? int(Int(1, 2)) : 0;
    return c;
  }

 private:
  bool Chance(double p) {
    return std::uniform_real_distribution<>()(theRng) < p;
  }
  std::size_t Int(std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(theRng);
  }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[Int(0, v.size() - 1)];
  }

  std::string Number(const std::vector<std::string>& usual) {
    if (Chance(0.6)) return Pick(usual);
    char text[32];
    std::snprintf(text, sizeof text, "%.4g",
                  std::uniform_real_distribution<>(0, 10)(theRng));
    return text;
  }

  std::string Line(bool sumAll, bool big) {
    const std::string value = Number({"0", "1.3", "0.7", "2", "4", "-1"});
    const std::string error = Number({"0", "0.1", "0.0625", "0.25"});
    if (sumAll) return "SUM ALL = " + value + " +- " + error;
    std::string index = Pick(kIndices);
    if (big && Chance(0.8)) {
      const std::size_t bin = Int(0, 150);
      index = Chance(0.7)
                  ? std::to_string(bin)
                  : std::to_string(bin) + "-" + std::to_string(bin + 1) +
                        (Chance(0.5) ? ".0" : "");
    }
    return "index: " + index + " = " + value + " +-(REL) " + error;
  }

  double Count(double nIndexed) {
    if (Chance(0.7)) return nIndexed;
    const double odd[] = {nIndexed - 1,
                          nIndexed + 1,
                          nIndexed - 0.5,
                          nIndexed + 0.5,
                          nIndexed + 2.7,
                          nIndexed - 2.25,
                          0,
                          -1,
                          -0.5,
                          -3,
                          std::numeric_limits<double>::quiet_NaN(),
                          1e300,
                          std::numeric_limits<double>::infinity()};
    return odd[Int(0, sizeof odd / sizeof odd[0] - 1)];
  }

  BlockSpec Block(bool big) {
    static const std::vector<std::pair<std::string, std::string>> names = {
        {"phantom", "dose"},
        {"phantom", "flux"},
        {"shield", "dose"},
        {"phantom", "dose2"}};
    BlockSpec b;
    std::tie(b.mfd, b.ps) = Pick(names);
    b.nEvents = Pick(std::vector<double>{1000, 3000, 2500.9, 1, 7, 0.5});
    const std::size_t nIndexed = big ? Int(20, 200) : Int(0, 9);
    for (std::size_t k = 0; k < nIndexed; ++k) {
      b.lines.push_back(Words(Line(false, big)));
      b.sumAll.push_back(false);
    }
    std::size_t nSum = Chance(0.85) ? 1 : (Chance(0.5) ? 0 : 2);
    while (nSum-- > 0) {
      const std::size_t at =
          Chance(0.7) ? b.lines.size() : Int(0, b.lines.size());
      b.lines.insert(b.lines.begin() + at, Words(Line(true, big)));
      b.sumAll.insert(b.sumAll.begin() + at, true);
    }
    b.nEntries = Count(double(nIndexed));
    return b;
  }

  FileSpec File(bool big) {
    FileSpec f;
    const std::size_t nBlocks = Int(0, 4);
    for (std::size_t k = 0; k < nBlocks; ++k) f.blocks.push_back(Block(big));
    return f;
  }

  Step Change(std::size_t nFiles) {
    Step s;
    s.kind = static_cast<Step::Kind>(Int(1, 6));
    s.target = Chance(0.7) ? 0 : Int(0, nFiles - 1);
    s.scorer = Int(0, 1000);
    s.a = Int(0, 1000);
    s.b = Int(0, 1000);
    s.text = Chance(0.8) ? Pick(kIndices) : Pick(kOddTexts);
    s.count = Count(double(Int(0, 6)));
    if (s.kind == Step::kAppend) s.text = Line(Chance(0.2), false);
    return s;
  }

  std::mt19937_64 theRng;
};

// ---------------------------------------------------------------------------
// Running a case on the library and on the model.

// A caller's change to a scorer between merges, on either world: the list
// operations here, the rest through the world's own callbacks.
template <typename List, typename SetText, typename Append, typename SetCount,
          typename SelfMerge>
void ApplyChange(const Step& s, List& list, SetText setText, Append append,
                 SetCount setCount, SelfMerge selfMerge) {
  switch (s.kind) {
    case Step::kSetText:
      if (!list.empty()) setText(list[s.a % list.size()]);
      break;
    case Step::kAppend:
      append(Words(s.text), s.text.rfind("SUM", 0) == 0);
      break;
    case Step::kSetCount:
      setCount();
      break;
    case Step::kPop:
      if (!list.empty()) list.pop_back();
      break;
    case Step::kSwap:
      if (!list.empty()) {
        std::swap(list[s.a % list.size()], list[s.b % list.size()]);
      }
      break;
    case Step::kSelfScorer:
      selfMerge();
      break;
    case Step::kMerge:
      break;
  }
}

struct LibWorld {
  std::vector<std::unique_ptr<ScoreData>> entries;
  std::vector<std::unique_ptr<ScorerData>> scorers;
  std::vector<std::unique_ptr<FileData>> files;
  std::vector<ref::ScorerMergeRecord<ScorerData>> merges;
  // File merges made in steps, with the ranges out of order.
  std::size_t steppedMerges = 0;
  std::size_t rangedScorerMerges = 0;
  // Matchings made in three steps with entries looked up, and how many of
  // their entries matched an entry adopted earlier in the same matching.
  std::size_t splitMatches = 0;
  std::size_t splitAdoptedMatches = 0;
  std::size_t preparedScorers = 0;
};

// Whether no scorer and no entry is listed twice over the lists of the two
// files (within a file, or in both), as for a merged result and a run just
// read.
bool ListEachRecordOnce(const FileData& a, const FileData& b) {
  std::set<const void*> records;
  for (const FileData* file : {&a, &b}) {
    for (const ScorerData* scorer : file->theScorerDataList) {
      if (!records.insert(scorer).second) return false;
      for (const ScoreData* entry : scorer->theScoreDataList) {
        if (!records.insert(entry).second) return false;
      }
    }
  }
  return true;
}

// Both worlds are built and changed by the same code through these two
// small adapters.
struct LibOps {
  LibWorld& w;
  // File merges of files that list each record once made as a caller that
  // spreads them over threads makes them: pairing, every scorer merge's
  // matching, then the accumulations in ranges, scorer merges and ranges
  // shuffled (those into the same scorer, or with a repeated target, kept
  // in order; all in order when a scorer is merged into two namesakes).
  bool stepped = false;
  // Every merge made by the reference nested loops instead.
  bool nested = false;
  std::mt19937_64 rng{7};

  // False when the file merge has to be made plainly, having done nothing.
  bool MergeInSteps(FileData& target, const FileData& source) {
    if (!ListEachRecordOnce(target, source)) return false;
    const std::vector<FileMerge::ScorerPair> pairs =
        FileMerge::PairScorers(target, source);
    std::set<const ScorerData*> froms;
    bool inOrder = false;
    for (const FileMerge::ScorerPair& pair : pairs) {
      if (!froms.insert(pair.from).second) inOrder = true;
    }
    ++w.steppedMerges;
    std::map<const ScorerData*, int> merges;
    for (const FileMerge::ScorerPair& pair : pairs) ++merges[pair.into];
    bool independent = !inOrder;
    for (const auto& [into, count] : merges) independent &= count == 1;
    Matchings matchings(*this, pairs);
    if (independent) matchings.MatchAll();
    const std::vector<EntryTargets>& targets = matchings.targets;
    std::vector<std::array<std::size_t, 3>> ranges;  // merge, begin, end
    for (std::size_t m = 0; m < pairs.size(); ++m) {
      const FileMerge::ScorerPair& pair = pairs[m];
      if (!independent) matchings.MatchOne(m);
      const EntryTargets& t = targets[m];
      if (inOrder || merges[pair.into] > 1 || !t.Distinct()) {
        ScorerMerge::AccumulateEntries(*pair.into, *pair.from, t, 0, t.Size());
        continue;
      }
      ++w.rangedScorerMerges;
      const std::size_t step = 1 + rng() % 3;
      for (std::size_t begin = 0; begin < t.Size(); begin += step) {
        ranges.push_back({m, begin, std::min(t.Size(), begin + step)});
      }
    }
    std::shuffle(ranges.begin(), ranges.end(), rng);
    for (const auto& [m, begin, end] : ranges) {
      ScorerMerge::AccumulateEntries(*pairs[m].into, *pairs[m].from, targets[m],
                                     begin, end);
    }
    for (std::size_t m = 0; m < pairs.size(); ++m) {
      Note(*pairs[m].into, *pairs[m].from, targets[m]);
    }
    return true;
  }

  // The matchings of a file merge. Each is made whole (MatchEntries) or in
  // its three steps with the lookups in ranges in shuffled order, now and
  // then with a range left out (FinishMatch then matches it all itself).
  // The merges of independent pairs go step by step together, as the
  // command makes them: all started, all lookups mixed, all finished.
  struct Matchings {
    Matchings(LibOps& o, const std::vector<FileMerge::ScorerPair>& p)
        : ops(o),
          pairs(p),
          targets(p.size()),
          lookups(p.size()),
          split(p.size()),
          sizes(p.size()) {}
    LibOps& ops;
    const std::vector<FileMerge::ScorerPair>& pairs;
    std::vector<EntryTargets> targets;
    std::vector<EntryLookup> lookups;
    std::vector<bool> split;
    std::vector<std::size_t> sizes;
    std::vector<std::array<std::size_t, 3>> ranges;  // merge, begin, end

    void Start(std::size_t m) {
      split[m] = ops.rng() % 4 != 0;
      sizes[m] = pairs[m].into->theScoreDataList.size();
      if (!split[m]) {
        targets[m] = ScorerMerge::MatchEntries(*pairs[m].into, *pairs[m].from);
        return;
      }
      lookups[m] = ScorerMerge::StartMatch(*pairs[m].into, *pairs[m].from);
      const std::size_t size = lookups[m].Size();
      const std::size_t step = 1 + ops.rng() % 4;
      const bool leaveOut = ops.rng() % 8 == 0;
      for (std::size_t begin = leaveOut ? step : 0; begin < size;
           begin += step) {
        ranges.push_back({m, begin, std::min(size, begin + step)});
      }
    }
    void LookUp() {
      std::shuffle(ranges.begin(), ranges.end(), ops.rng);
      for (const auto& [m, begin, end] : ranges) {
        ScorerMerge::LookUpEntries(*pairs[m].into, *pairs[m].from, lookups[m],
                                   begin, end);
      }
      ranges.clear();
    }
    void Finish(std::size_t m) {
      if (!split[m]) return;
      if (lookups[m].Size() > 0) ++ops.w.splitMatches;
      targets[m] = ScorerMerge::FinishMatch(*pairs[m].into, *pairs[m].from,
                                            std::move(lookups[m]));
      for (std::size_t i = 0; i < targets[m].Size(); ++i) {
        ops.w.splitAdoptedMatches +=
            !targets[m].IsAdopted(i) && targets[m].Position(i) >= sizes[m];
      }
    }
    void MatchOne(std::size_t m) {
      Start(m);
      LookUp();
      Finish(m);
    }
    void MatchAll() {
      for (std::size_t m = 0; m < pairs.size(); ++m) Start(m);
      LookUp();
      for (std::size_t m = 0; m < pairs.size(); ++m) Finish(m);
    }
  };

  void Note(const ScorerData& into, const ScorerData& from,
            const EntryTargets& targets) {
    w.merges.push_back({&into, &from, {}});
    for (std::size_t i = 0; i < targets.Size(); ++i) {
      w.merges.back().targets.emplace_back(targets.Position(i),
                                           targets.IsAdopted(i));
    }
  }

  void Build(const Case& c) {
    for (const FileSpec& fs : c.files) {
      w.files.push_back(std::make_unique<FileData>());
      for (const BlockSpec& b : fs.blocks) {
        auto s = std::make_unique<ScorerData>(
            Words(" MultiFunctionalDet: " + b.mfd));
        s->SetPSName(b.ps);
        s->SetNEntries(b.nEntries);
        s->SetNEvents(b.nEvents);
        for (std::size_t k = 0; k < b.lines.size(); ++k) {
          w.entries.push_back(
              std::make_unique<ScoreData>(b.lines[k], b.sumAll[k]));
          s->AddScoreData(w.entries.back().get(), true);
        }
        w.files.back()->AddScorerData(s.get());
        w.scorers.push_back(std::move(s));
      }
    }
  }
  void Apply(const Step& s) {
    FileData& target = *w.files[s.target];
    if (s.kind == Step::kMerge) {
      const FileData& source = *w.files[s.source];
      // Now and then the target's indexes are readied ahead of the merge,
      // as the command does while it reads the next run.
      if (rng() % 3 == 0) {
        for (ScorerData* scorer : target.theScorerDataList) {
          ScorerMerge::PrepareMatch(*scorer);
          ++w.preparedScorers;
        }
      }
      if (stepped && MergeInSteps(target, source)) return;
      // The file merge, told where each scorer merge put the entries.
      const FileMerge::ScorerMerged note =
          [this](const ScorerData& into, const ScorerData& from,
                 const EntryTargets& targets) { Note(into, from, targets); };
      if (nested) {
        NestedLoopMerge::Merge(target, source, note);
      } else {
        FileMerge::Merge(target, source, note);
      }
      return;
    }
    if (target.theScorerDataList.empty()) return;
    ScorerData& scorer =
        *target.theScorerDataList[s.scorer % target.theScorerDataList.size()];
    ApplyChange(
        s, scorer.theScoreDataList,
        [&](ScoreData* entry) { entry->theIndex = s.text; },
        [&](const std::vector<G4String>& words, bool sumAll) {
          w.entries.push_back(std::make_unique<ScoreData>(words, sumAll));
          scorer.AddScoreData(w.entries.back().get(), true);
        },
        [&] { scorer.SetNEntries(s.count); },
        [&] {
          if (nested) {
            NestedLoopMerge::MergeScorer(scorer, scorer);
          } else {
            scorer += scorer;
          }
        });
  }
};

struct RefOps {
  ref::World& w;
  void Build(const Case& c) {
    for (const FileSpec& fs : c.files) {
      w.files.emplace_back();
      for (const BlockSpec& b : fs.blocks) {
        auto s = std::make_unique<ref::Scorer>();
        s->mfd = b.mfd;
        s->ps = b.ps;
        s->nEntries = b.nEntries;
        w.registry[b.ps] += b.nEvents;
        s->nEvents = b.nEvents;
        for (std::size_t k = 0; k < b.lines.size(); ++k) {
          w.AddEntry(*s, w.NewEntry(b.lines[k], b.sumAll[k]), true);
        }
        w.files.back().list.push_back(s.get());
        w.scorers.push_back(std::move(s));
      }
    }
  }
  void Apply(const Step& s) {
    ref::File& target = w.files[s.target];
    if (s.kind == Step::kMerge) {
      ref::MergeFile(w, target, w.files[s.source]);
      return;
    }
    if (target.list.empty()) return;
    ref::Scorer& scorer = *target.list[s.scorer % target.list.size()];
    ApplyChange(
        s, scorer.list, [&](ref::Entry* entry) { entry->index = s.text; },
        [&](const std::vector<G4String>& words, bool sumAll) {
          w.AddEntry(scorer, w.NewEntry(words, sumAll), true);
        },
        [&] { scorer.nEntries = s.count; },
        [&] { ref::MergeScorer(w, scorer, scorer); });
  }
};

bool Same(long double a, long double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// Walks both worlds file by file and reports the first difference.
std::string Compare(const LibWorld& lib, const ref::World& model) {
  std::map<const ScoreData*, const ref::Entry*> entryOf;
  std::map<const ScorerData*, const ref::Scorer*> scorerOf;
  for (std::size_t k = 0; k < lib.scorers.size(); ++k) {
    scorerOf[lib.scorers[k].get()] = model.scorers[k].get();
  }
  for (std::size_t k = 0; k < lib.entries.size(); ++k) {
    entryOf[lib.entries[k].get()] = model.entries[k].get();
  }
  if (lib.merges.size() != model.merges.size()) return "scorer merge count";
  for (std::size_t m = 0; m < model.merges.size(); ++m) {
    const std::string at = "scorer merge " + std::to_string(m);
    if (scorerOf.at(lib.merges[m].into) != model.merges[m].into ||
        scorerOf.at(lib.merges[m].from) != model.merges[m].from) {
      return at + ": other scorers";
    }
    if (lib.merges[m].targets != model.merges[m].targets) {
      return at + ": entry targets";
    }
  }
  for (std::size_t f = 0; f < lib.files.size(); ++f) {
    const FileData& lf = *lib.files[f];
    const ref::File& mf = model.files[f];
    if (lf.theScorerDataList.size() != mf.list.size()) {
      return "file " + std::to_string(f) + ": scorer count";
    }
    for (std::size_t s = 0; s < mf.list.size(); ++s) {
      const ScorerData& ls = *lf.theScorerDataList[s];
      const ref::Scorer& ms = *mf.list[s];
      const std::string where =
          "file " + std::to_string(f) + " scorer " + std::to_string(s);
      if (scorerOf.at(&ls) != &ms) return where + ": a different scorer";
      if (!Same(ls.GetNEntries(), ms.nEntries)) return where + ": entry count";
      if (ls.GetNFiles() != ms.nFiles) return where + ": file count";
      if (ls.theScoreDataList.size() != ms.list.size()) {
        return where + ": list length";
      }
      for (std::size_t e = 0; e < ms.list.size(); ++e) {
        const ScoreData& le = *ls.theScoreDataList[e];
        const ref::Entry& me = *ms.list[e];
        const std::string at =
            where + " entry " + std::to_string(e) + " (" + me.index + ")";
        if (entryOf.at(&le) != &me) return at + ": a different entry";
        if (le.theIndex != me.index) return at + ": index";
        if (le.theScorerData == nullptr ||
            scorerOf.at(le.theScorerData) != me.owner) {
          return at + ": owner";
        }
        if (le.theNFiles != me.nFiles) return at + ": runs summed";
        if (!Same(le.theScoreTot, me.tot) || !Same(le.theScore, me.score) ||
            !Same(le.theScoreSq, me.sq) || !Same(le.theScoreError, me.err) ||
            !Same(le.theScoreDivideError, me.divErr) ||
            !Same(le.theInvErrorExp2, me.invErr2)) {
          return at + ": sums";
        }
      }
    }
  }
  return "";
}

// Every pointer written as 0xADDR: the two library runs use different
// records.
std::string WithoutAddresses(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "0x") == 0) {
      out += "0xADDR";
      i += 2;
      while (i < text.size() &&
             std::isxdigit(static_cast<unsigned char>(text[i])))
        ++i;
    } else {
      out += text[i++];
    }
  }
  return out;
}

struct LibRun {
  std::string report, diagnostics, registry;
  int reports = 0;
};

std::string Registry() {
  std::ostringstream out;
  out << std::setprecision(17);
  for (const auto& [name, events] : ScorerData::theNEventsSum) {
    out << name << "=" << events << ";";
  }
  return out.str();
}

// Runs a case on fresh library statics and prints the report of every
// file, at the given precision.
LibRun RunLibrary(const Case& c, LibWorld& world, bool nested, int digits,
                  bool stepped = false) {
  ScorerData::theNEventsSum.clear();
  FileData::theNEventsSum = 12345;
  ScoreData::verbosity = c.verbosity;
  LibRun run;
  ReturningHandler handler;
  {
    CoutCapture capture;
    LibOps ops{world};
    ops.stepped = stepped;
    ops.nested = nested;
    ops.Build(c);
    for (const Step& s : c.steps) ops.Apply(s);
    std::ostringstream out;
    out << std::setprecision(digits);
    for (const auto& file : world.files) file->Print(out);
    run.report = out.str();
    run.diagnostics = WithoutAddresses(capture.Text());
  }
  ScoreData::verbosity = 0;
  run.reports = static_cast<int>(handler.reports.size());
  run.registry = Registry();
  return run;
}

TEST_F(LibraryTest, IndexedMergeEqualsTheNestedLoop) {
  // Another seed can be tried with SCOREMERGE_EQUIVALENCE_SEED.
  const char* seedText = std::getenv("SCOREMERGE_EQUIVALENCE_SEED");
  const std::uint64_t seed =
      seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 20250101;
  Generator generator(seed);
  const int kCases = 2500;
  std::size_t merges = 0, reports = 0, lines = 0;
  std::size_t rangeMatches = 0, adoptedMatches = 0, surplusMatches = 0,
              laterFirst = 0;
  std::size_t steppedMerges = 0, rangedScorerMerges = 0;
  std::size_t splitMatches = 0, splitAdoptedMatches = 0, preparedScorers = 0;
  for (int n = 0; n < kCases; ++n) {
    const Case c = generator.Make();
    const std::string name =
        "seed " + std::to_string(seed) + " case " + std::to_string(n);
    // The sums are compared bit for bit below, and the report lines follow
    // from them; every eighth case also prints 21 digits, which leaves no
    // rounding to hide a difference.
    const int digits = n % 8 == 1 ? 21 : 6;
    LibWorld lib;
    const LibRun indexed = RunLibrary(c, lib, false, digits);
    preparedScorers += lib.preparedScorers;

    ref::World model;
    RefOps ops{model};
    ops.Build(c);
    for (const Step& s : c.steps) ops.Apply(s);
    std::ostringstream out;
    out << std::setprecision(digits);
    for (const ref::File& file : model.files)
      ref::Print(model, file, 12345, out);

    ASSERT_EQ(Compare(lib, model), "") << name;
    ASSERT_EQ(indexed.report, out.str()) << name;
    ASSERT_EQ(indexed.reports, model.reports) << name;
    std::map<std::string, double> registry(ScorerData::theNEventsSum.begin(),
                                           ScorerData::theNEventsSum.end());
    {
      std::ostringstream expected;
      expected << std::setprecision(17);
      for (const auto& [k, v] : model.registry)
        expected << k << "=" << v << ";";
      ASSERT_EQ(indexed.registry, expected.str()) << name;
    }

    // The reference nested loops: same report and same diagnostics.
    if (c.verbosity > 0 || n % 8 == 0) {
      LibWorld libNested;
      const LibRun nested = RunLibrary(c, libNested, true, digits);
      ASSERT_EQ(Compare(libNested, model), "") << name;
      ASSERT_EQ(indexed.report, nested.report) << name;
      ASSERT_EQ(indexed.diagnostics, nested.diagnostics) << name;
      ASSERT_EQ(indexed.reports, nested.reports) << name;
      lines += std::count(nested.diagnostics.begin(), nested.diagnostics.end(),
                          '\n');
    }
    // The merge in its steps, ranges out of order, as the command spreads
    // it over threads: the same records and report (its diagnostics come in
    // another order, so only without them).
    if (c.verbosity == 0) {
      LibWorld libStepped;
      const LibRun stepped = RunLibrary(c, libStepped, false, digits, true);
      ASSERT_EQ(Compare(libStepped, model), "") << name << " (in steps)";
      ASSERT_EQ(indexed.report, stepped.report) << name << " (in steps)";
      ASSERT_EQ(indexed.reports, stepped.reports) << name << " (in steps)";
      steppedMerges += libStepped.steppedMerges;
      rangedScorerMerges += libStepped.rangedScorerMerges;
      splitMatches += libStepped.splitMatches;
      splitAdoptedMatches += libStepped.splitAdoptedMatches;
    }
    for (const Step& s : c.steps) merges += s.kind == Step::kMerge;
    reports += model.reports;
    rangeMatches += model.rangeMatches;
    adoptedMatches += model.adoptedMatches;
    surplusMatches += model.surplusMatches;
    laterFirst += model.laterFirst;
  }
  EXPECT_GT(rangeMatches, 1000u);
  EXPECT_GT(adoptedMatches, 1000u);
  EXPECT_GT(surplusMatches, 100u);
  EXPECT_GT(laterFirst, 1000u);
  // The cases did reach the paths they are meant for.
  EXPECT_GT(merges, 2500u);
  EXPECT_GT(steppedMerges, 1000u);
  EXPECT_GT(rangedScorerMerges, 1000u);
  EXPECT_GT(splitMatches, 1000u);
  EXPECT_GT(splitAdoptedMatches, 100u);
  EXPECT_GT(preparedScorers, 1000u);
  EXPECT_GT(reports, 100u);
  EXPECT_GT(lines, 10000u);
}

}  // namespace
