// The benchmark's corpora: folders of files made from a seeded generator, so
// that every run on every machine scans the same bytes. A corpus is made
// once and reused while its parameters stay the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvelo::bench {

enum class CorpusKind {
  kPages,  // HTML pages with a <title> in the head
  kBig,    // large files of binary data mixed with HTML-like text
  kPlain,  // large files of random bytes without "<" or 0x1A: nothing to
           // find, the whole file to read
  kTiny,   // small HTML files of a few hundred bytes
  kEmpty,  // empty files with varied names, for listing and sorting
  kMixed,  // small HTML files and twice as many empty ones, names with
           // blanks, made in a random order (the folder's order is not
           // the names')
};

struct CorpusPlan {
  std::string name;  // the folder's name under the corpus root
  CorpusKind kind;
  std::size_t files;
  std::size_t min_size;  // bytes
  std::size_t max_size;
  std::uint64_t seed;
};

// A line that says everything that decides a corpus's bytes.
std::string Describe(const CorpusPlan& plan);

// Makes the corpus in root/plan.name unless a complete one with the same
// parameters is there; returns its folder. The parameters are kept in
// root/plan.name.stamp, beside the folder, so that no tool sees the file.
// Throws std::runtime_error when the folder exists but was not made here,
// or when a file can't be written.
std::string EnsureCorpus(const std::string& root, const CorpusPlan& plan);

// A tree of folders, each with up to branching sub-folders, depth levels
// below its top, and plan.files small HTML pages (plan.kind kTiny's, of
// min_size to max_size bytes) spread evenly over all its folders. Made and
// reused as EnsureCorpus makes and reuses a folder.
std::string EnsureTreeCorpus(const std::string& root, const CorpusPlan& plan,
                             std::size_t branching, std::size_t depth);

}  // namespace tarvelo::bench
