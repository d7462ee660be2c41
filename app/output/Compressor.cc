/*
 * Picks the compressor for an output by the suffix of its name, matched with case, and hands it
 * over ready to run.
 */
#include "output/Compressor.hh"

#include "output/Bzip2Compressor.hh"
#include "output/GzipCompressor.hh"
#include "output/XzCompressor.hh"
#include "output/ZstdCompressor.hh"

namespace {

// The name must be longer than the suffix: "a.gz" matches, ".gz" alone does not.
bool EndsWith(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() &&
         name.substr(name.size() - suffix.size()) == suffix;
}

}  // namespace

std::unique_ptr<Compressor> Compressor::ForName(std::string_view name) {
  if (EndsWith(name, ".gz")) return std::make_unique<GzipCompressor>();
  if (EndsWith(name, ".xz")) return std::make_unique<XzCompressor>();
  if (EndsWith(name, ".zst")) return std::make_unique<ZstdCompressor>();
  if (EndsWith(name, ".bz2")) return std::make_unique<Bzip2Compressor>();
  return nullptr;
}
