// Whether this build works out the checks across runs. A build for
// measuring what those checks cost (SCOREMERGE_CHECKS=OFF) gathers nothing
// of a run for them and checks no run; it is refused together with the
// tests.
#ifndef ChecksBuilt_hh
#define ChecksBuilt_hh

#ifdef SCOREMERGE_WITHOUT_CHECKS
inline constexpr bool kChecksBuilt = false;
#else
inline constexpr bool kChecksBuilt = true;
#endif

#endif
