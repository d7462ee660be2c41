/*
 * Both factories go through Made, which copies the run's totals and then pairs parsed blocks with
 * profile blocks by position; they differ only in whether each sample is copied or taken from the
 * profile.
 */
#include "checks/RunSummary.hh"

#include <algorithm>

RunSummary RunSummary::Of(const ParsedRun& run) { return Made(run, nullptr); }

RunSummary RunSummary::Taking(ParsedRun& run) {
  return Made(run, &run.profile);
}

// A non-null taken must point to run's own profile, since b indexes both.
RunSummary RunSummary::Made(const ParsedRun& run, RunProfile* taken) {
  RunSummary summary;
  summary.file = run.file;
  summary.bytes = run.contentHash;
  summary.events = run.eventCount;
  summary.nEvents = run.nEvents;
  summary.scoredNothing = run.profile.ScoredNothing();
  summary.chanceLog10 = run.profile.ChanceLog10();
  const std::vector<RunProfile::Block>& profiles = run.profile.Blocks();
  // Unpaired blocks at the end of the longer list are dropped: 3 blocks against 2 profiles give 2
  // scorers.
  const std::size_t blocks = std::min(run.blocks.size(), profiles.size());
  summary.scorers.reserve(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    const ParsedRun::Block& block = run.blocks[b];
    const RunProfile::Block& profile = profiles[b];
    Scorer& scorer = summary.scorers.emplace_back();
    // With fewer than two words the name stays empty.
    if (block.detectorWords.size() > 1)
      scorer.detector = block.detectorWords[1];
    scorer.scorer = block.scorerName;
    scorer.entries = block.nEntries;
    scorer.contentLow = profile.contentLow;
    scorer.contentHigh = profile.contentHigh;
    scorer.sumAll = profile.sumAll;
    scorer.sumAllError = profile.sumAllError;
    if (taken != nullptr) {
      scorer.sample = taken->TakeSample(b);
    } else {
      scorer.sample = profile.sample;
    }
  }
  return summary;
}
