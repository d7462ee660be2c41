// Writes K synthetic run files of S scorers with M bins each, in the score
// file format that scoremerge reads, for the benchmark. Seeded: the same
// arguments always give the same bytes.
//
// What the files look like: a dose-like profile (falling with depth, a
// Gaussian across) whose per-run values scatter around it with the relative
// error the run reports, as independent runs of one simulation would: the
// runs agree within their errors. A share of the bins (the same in every
// run) are sparse, with one hit expected per run: a run whose draw gives
// them none leaves them out (not written, and not counted), which the merge
// then adopts from later runs; --missing sets the share of the bins left
// out of a run that way. A share of the scorers are spectra with range
// indices (lo-hi), spelled differently in alternate runs (12.5-12.75
// against 1.250000000e+01-1.275000000e+01) so that the numeric range match is
// exercised, not only identical texts.
//
// Usage: gen_runs --files K --scorers S --entries M --out DIR
//          [--seed N] [--range-share F] [--missing F] [--jobs N]
// The files are DIR/run_0000.txt, DIR/run_0001.txt, ..., and DIR/MANIFEST
// gives the sizes asked for and, a line per file, its name, its entry lines
// (SUM ALL lines included) and its bytes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  long files = 8, scorers = 8, entries = 50000, jobs = 0;
  std::uint64_t seed = 1;
  double rangeShare = 0.25, missing = 0.01;
  std::string out;
};

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "gen_runs: %s\nusage: gen_runs --files K --scorers S "
               "--entries M --out DIR [--seed N] [--range-share F] "
               "[--missing F] [--jobs N]\n",
               why);
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) Usage(("no value after " + a).c_str());
    const char* v = argv[++i];
    if (a == "--files")
      o.files = std::atol(v);
    else if (a == "--scorers")
      o.scorers = std::atol(v);
    else if (a == "--entries")
      o.entries = std::atol(v);
    else if (a == "--jobs")
      o.jobs = std::atol(v);
    else if (a == "--seed")
      o.seed = std::strtoull(v, nullptr, 10);
    else if (a == "--range-share")
      o.rangeShare = std::atof(v);
    else if (a == "--missing")
      o.missing = std::atof(v);
    else if (a == "--out")
      o.out = v;
    else
      Usage(("unknown option " + a).c_str());
  }
  if (o.out.empty()) Usage("--out is required");
  if (o.files < 1 || o.scorers < 1 || o.entries < 1)
    Usage("sizes must be >= 1");
  return o;
}

// Appends to a buffer that is written out in large pieces.
class Writer {
 public:
  explicit Writer(const std::string& path)
      : theFile(std::fopen(path.c_str(), "wb")) {
    if (theFile == nullptr) {
      std::perror(path.c_str());
      std::exit(1);
    }
    theBuffer.reserve(1 << 22);
  }
  ~Writer() {
    Flush();
    std::fclose(theFile);
  }
  long Bytes() const { return theWritten + long(theBuffer.size()); }
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    theBuffer.append(line, static_cast<std::size_t>(n));
    if (theBuffer.size() > (1 << 22)) Flush();
  }

 private:
  void Flush() {
    if (std::fwrite(theBuffer.data(), 1, theBuffer.size(), theFile) !=
        theBuffer.size()) {
      std::perror("write");
      std::exit(1);
    }
    theWritten += long(theBuffer.size());
    theBuffer.clear();
  }
  std::FILE* theFile;
  long theWritten = 0;
  std::string theBuffer;
};

// The expected value of a bin: a depth-dose-like profile over a grid
// of about 50 x 50 x (M / 2500) voxels.
double Profile(long bin, long entries) {
  const long side = 50;
  const long depth = std::max(1L, entries / (side * side));
  const double x = double(bin % side) - side / 2.;
  const double y = double((bin / side) % side) - side / 2.;
  const double z = double((bin / (side * side)) % depth);
  return 2.5e-3 * std::exp(-z / (depth + 1.)) *
         std::exp(-(x * x + y * y) / (2 * 12. * 12.));
}

// Writes one run; gives its entry lines (the SUM ALL lines included) and
// its bytes.
std::pair<long, long> WriteRun(const Options& o, long run) {
  std::mt19937_64 rng(o.seed * 0x9e3779b97f4a7c15ull + std::uint64_t(run));
  std::normal_distribution<double> gauss;
  std::uniform_real_distribution<double> uniform;
  char name[32];
  std::snprintf(name, sizeof name, "/run_%04ld.txt", run);
  Writer w(o.out + name);
  long lines = 0;
  const long events = 100000 + long(uniform(rng) * 1000);
  w.Printf("  Number of events processed : %ld\n", events);
  const long rangeScorers = std::lround(o.scorers * o.rangeShare);
  // The sparse bins, one hit expected per run: left out with a chance of
  // exp(-1), so that a share `missing` of the bins is left out of a run.
  const double sparse = std::min(1.0, o.missing * std::exp(1.0));
  std::poisson_distribution<int> poisson(1.0);
  std::vector<int> hits(static_cast<std::size_t>(o.entries));
  for (long s = 0; s < o.scorers; ++s) {
    const bool ranges = s >= o.scorers - rangeScorers;
    long count = 0;
    for (long b = 0; b < o.entries; ++b) {
      // Which bins are sparse depends on the bin only.
      const std::uint64_t mixed =
          (std::uint64_t(b) * 0x9e3779b97f4a7c15ull + std::uint64_t(s)) >> 11;
      const bool isSparse = double(mixed) / double(1ull << 53) < sparse;
      hits[b] = isSparse ? poisson(rng) : -1;
      count += hits[b] != 0;
    }
    w.Printf(" MultiFunctionalDet: %s\n", s % 2 == 0 ? "phantom" : "shield");
    w.Printf(" PrimitiveScorer: %s%ld\n", ranges ? "spectrum" : "dose", s);
    w.Printf(" Number of entries= %ld\n", count);
    double sum = 0, sumErr2 = 0;
    for (long b = 0; b < o.entries; ++b) {
      if (hits[b] == 0) continue;
      ++lines;
      // Fewer hits far from the beam: larger errors.
      const double expected = Profile(b, o.entries) * (1 + 0.1 * double(s));
      double value = 0, error = 0;
      if (hits[b] > 0) {
        // A sparse bin: its hits' share of the mean, each hit alike.
        value = expected * hits[b];
        error = (0.9 + 0.2 * uniform(rng)) / std::sqrt(double(hits[b]));
      } else {
        const double rel =
            std::min(1.0, 0.01 / std::sqrt(expected / 2.5e-3 + 1e-4));
        value = std::max(0., expected * (1 + rel * gauss(rng)));
        error = value > 0 ? rel * (0.9 + 0.2 * uniform(rng)) : 0;
      }
      sum += value;
      sumErr2 += value * error * value * error;
      if (ranges) {
        const double lo = 0.25 * double(b), hi = lo + 0.25;
        if (run % 2 == 0) {
          w.Printf(" index: %.10g-%.10g = %g +-(REL) %g\n", lo, hi, value,
                   error);
        } else {
          w.Printf(" index: %.9e-%.9e = %g +-(REL) %g\n", lo, hi, value, error);
        }
      } else {
        w.Printf(" index: %ld = %g +-(REL) %g\n", b, value, error);
      }
    }
    w.Printf(" SUM ALL = %g +- %g\n", sum, std::sqrt(sumErr2));
    ++lines;
  }
  return {lines, w.Bytes()};
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  std::filesystem::create_directories(o.out);
  const long jobs =
      o.jobs > 0 ? o.jobs
                 : std::max(1L, long(std::thread::hardware_concurrency()));
  std::atomic<long> next{0};
  std::vector<std::pair<long, long>> written(static_cast<std::size_t>(o.files));
  std::vector<std::thread> pool;
  for (long t = 0; t < std::min(jobs, o.files); ++t) {
    pool.emplace_back([&] {
      for (long run; (run = next++) < o.files;) {
        written[static_cast<std::size_t>(run)] = WriteRun(o, run);
      }
    });
  }
  for (std::thread& t : pool) t.join();
  // What the benchmark divides by.
  std::FILE* manifest = std::fopen((o.out + "/MANIFEST").c_str(), "w");
  if (manifest == nullptr) {
    std::perror("MANIFEST");
    return 1;
  }
  std::fprintf(manifest, "# files %ld scorers %ld entries %ld seed %llu\n",
               o.files, o.scorers, o.entries,
               static_cast<unsigned long long>(o.seed));
  for (long run = 0; run < o.files; ++run) {
    std::fprintf(manifest, "run_%04ld.txt %ld %ld\n", run,
                 written[static_cast<std::size_t>(run)].first,
                 written[static_cast<std::size_t>(run)].second);
  }
  std::fclose(manifest);
  return 0;
}
