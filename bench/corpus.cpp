/*
 * Fills folders with generated files that follow from a plan, and reuses a folder while its stamp
 * still matches. EnsureCorpus and EnsureTreeCorpus compare the stamp beside the folder with the
 * text they expect; if it differs they mark it incomplete, rebuild the folder and write the real
 * stamp last. Each file gets its own Random, seeded from the plan's seed and the file's number,
 * which first picks the size and then feeds the content maker and, for some kinds, the name. The
 * order of the draws therefore shapes the files: adding or moving one changes what is written.
 */
#include "bench/corpus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tarvelo::bench {
namespace {

namespace fs = std::filesystem;

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // The state only moves on by a fixed step and the result is mixed from a copy of it, so the
  // sequence depends on the seed alone. The arithmetic is unsigned and wraps by design.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1, and 0 for n = 0, where the remainder would divide by zero.
  std::size_t Below(std::size_t n) { return n ? Next() % n : 0; }
  // Both ends are included: Between(2, 5) adds Below(4), which is 0 to 3, to 2. lo must not exceed
  // hi, as the subtraction is unsigned.
  std::size_t Between(std::size_t lo, std::size_t hi) {
    return lo + Below(hi - lo + 1);
  }

 private:
  std::uint64_t state_;
};

// Words are picked by position, so adding, removing or moving an entry changes the generated pages
// and names. An entry that stands here twice is picked twice as often.
constexpr std::string_view kWords[] = {
    "the",      "index",   "folder",   "page",     "report",  "annual",
    "meeting",  "minutes", "project",  "summary",  "travel",  "notes",
    "data",     "results", "for",      "and",      "with",    "of",
    "in",       "to",      "a",        "is",       "on",      "our",
    "new",      "city",    "river",    "mountain", "school",  "library",
    "history",  "music",   "photo",    "gallery",  "recipe",  "garden",
    "contact",  "about",   "news",     "events",   "archive", "table",
    "Ljubljana", "Maribor", "Kranj",   "Bled",     "Piran",   "Celje",
    "čas",      "šola",    "življenje", "über",    "café",    "naïve",
    "2019",     "2020",    "2021",     "2022",     "2023",    "2024",
    "spring",   "summer",  "autumn",   "winter",   "is",      "was",
    "will",     "can",     "from",     "by",       "at",      "this",
    "that",     "these",   "which",    "when",     "where",   "how",
};

void AppendWords(Random& rng, std::string& out, std::size_t count,
                 bool capital) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    std::string_view w = kWords[rng.Below(std::size(kWords))];
    // Only an ASCII letter is raised, by the 32 between "a" and "A". A word such as "čas" starts
    // with a UTF-8 lead byte, which is outside the range and stays as it is.
    if (i == 0 && capital && w[0] >= 'a' && w[0] <= 'z') {
      out += static_cast<char>(w[0] - 32);
      out += w.substr(1);
    } else {
      out += w;
    }
  }
}

// One paragraph of body text with some inline markup.
void AppendParagraph(Random& rng, std::string& out) {
  out += "<p>";
  const std::size_t sentences = rng.Between(1, 5);
  for (std::size_t s = 0; s < sentences; ++s) {
    AppendWords(rng, out, rng.Between(4, 14), true);
    // Draws 3 and 4 fall to the default, so two sentences in five have no markup after their
    // words.
    switch (rng.Below(5)) {
      case 0:
        out += " <a href=\"/";
        AppendWords(rng, out, 1, false);
        out += "-" + std::to_string(rng.Below(1000)) + ".html\">";
        AppendWords(rng, out, rng.Between(1, 3), false);
        out += "</a>";
        break;
      case 1:
        out += " <em>";
        AppendWords(rng, out, rng.Between(1, 3), false);
        out += "</em>";
        break;
      case 2:
        out += " <strong>";
        AppendWords(rng, out, 2, false);
        out += "</strong>";
        break;
      default:
        break;
    }
    out += ". ";
  }
  out += "</p>\n";
}

// A whole page of about size bytes (never less than size).
std::string Page(Random& rng, std::size_t size) {
  std::string out;
  out.reserve(size + 1024);
  out +=
      "<!DOCTYPE html>\n<html lang=\"sl\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n<title>";
  AppendWords(rng, out, rng.Between(2, 8), true);
  out +=
      "</title>\n<link rel=\"stylesheet\" href=\"/css/site.css\">\n"
      "<script src=\"/js/site.js\" defer></script>\n</head>\n<body>\n"
      "<header><nav><ul>\n";
  for (int i = 0; i < 6; ++i) {
    out += "<li><a href=\"/";
    AppendWords(rng, out, 1, false);
    out += "/\">";
    AppendWords(rng, out, 1, true);
    out += "</a></li>\n";
  }
  out += "</ul></nav></header>\n<main>\n<h1>";
  AppendWords(rng, out, rng.Between(2, 6), true);
  out += "</h1>\n";
  const std::string_view footer =
      "</main>\n<footer><p>&copy; 2024 Tarvelo test pages</p></footer>\n"
      "</body>\n</html>\n";
  // The footer's length is counted in before it is added, so the finished page is at least size
  // bytes; the last block may carry it past. A size smaller than the head still gives a complete
  // page, with no blocks in main.
  while (out.size() + footer.size() < size) {
    // One block in eight is a heading. The second draw is made only for the others, so a table
    // comes up in 7/8 * 1/10, or about 9 in 100 blocks.
    if (rng.Below(8) == 0) {
      out += "<h2>";
      AppendWords(rng, out, rng.Between(2, 5), true);
      out += "</h2>\n";
    } else if (rng.Below(10) == 0) {
      out += "<table class=\"data\">\n";
      for (std::size_t r = rng.Between(2, 6); r > 0; --r) {
        out += "<tr><td>";
        AppendWords(rng, out, 1, true);
        out += "</td><td>" + std::to_string(rng.Below(100000)) + "</td></tr>\n";
      }
      out += "</table>\n";
    } else {
      AppendParagraph(rng, out);
    }
  }
  out += footer;
  return out;
}

// Random bytes without 0x1A: that byte ends a file's data for the scanner,
// and a file it stopped early in would measure nothing.
void AppendBinary(Random& rng, std::string& out, std::size_t size) {
  const std::size_t start = out.size();
  out.resize(start + size);
  char* p = out.data() + start;
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t v = rng.Next();
    // Each draw gives eight bytes, lowest first, whatever the machine's byte order. For size = 10
    // the second draw fills two bytes and the inner test drops the other six.
    for (std::size_t j = 0; j < 8 && i + j < size; ++j, v >>= 8) {
      const auto b = static_cast<unsigned char>(v);
      p[i + j] = static_cast<char>(b == 0x1A ? 0x1B : b);
    }
  }
}

// Random bytes without "<" or 0x1A: the scan finds no tag and reads to the
// physical end.
std::string Plain(Random& rng, std::size_t size) {
  std::string out;
  AppendBinary(rng, out, size);
  // Replacing the byte instead of removing it keeps the length at exactly size.
  for (char& c : out) {
    if (c == '<') c = '>';
  }
  return out;
}

// Stretches of random bytes and whole pages take turns until size is reached. The final resize
// cuts the result to exactly size, so the last page may end in the middle of a tag.
std::string Big(Random& rng, std::size_t size) {
  std::string out;
  out.reserve(size + 70000);
  while (out.size() < size) {
    AppendBinary(rng, out, rng.Between(4096, 65536));
    out += Page(rng, rng.Between(4096, 65536));
  }
  out.resize(size);
  return out;
}

// Paragraphs are added until fewer than 17 bytes are left for the 15-byte ending, so the length
// comes out near size, not exactly at it: the last paragraph may overshoot. The title is written
// whatever the size.
std::string Tiny(Random& rng, std::size_t size) {
  std::string out = "<html><head><title>";
  AppendWords(rng, out, rng.Between(1, 5), true);
  out += "</title></head><body>\n";
  while (out.size() + 16 < size) {
    out += "<p>";
    AppendWords(rng, out, rng.Between(3, 9), true);
    out += ".</p>\n";
  }
  out += "</body></html>\n";
  return out;
}

// Names as a user's folder holds them: several styles, mixed case, some
// with diacritics and blanks; the index keeps every name distinct.
std::string EmptyFileName(Random& rng, std::size_t index) {
  char number[32];
  std::snprintf(number, sizeof number, "%06zu", index);
  std::string word(kWords[rng.Below(std::size(kWords))]);
  // The six styles are equally likely. Two of them leave the drawn word out or put it last, yet
  // the word is drawn before the switch in each case.
  switch (rng.Below(6)) {
    case 0:
      return "IMG_" + std::string(number) + ".JPG";
    case 1:
      // toupper works on a single byte, and the cast to unsigned char is needed because a negative
      // char is not a valid argument. In the C locale the lead byte of "šola" is left alone.
      word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
      return word + " " + number + ".html";
    case 2:
      return word + "-" + number + ".htm";
    case 3:
      return "Poročilo " + std::string(number) + " " + word + ".txt";
    case 4:
      return std::string(number) + "_" + word + ".PDF";
    default:
      return word + number;
  }
}

// Only kEmpty and kMixed draw from rng here; for the other kinds the name follows from the index
// alone. The big files are numbered from 1, the rest from 0.
std::string FileName(CorpusKind kind, std::size_t index, Random& rng) {
  char name[64];
  switch (kind) {
    case CorpusKind::kPages:
      std::snprintf(name, sizeof name, "page-%05zu.html", index);
      return name;
    case CorpusKind::kBig:
    case CorpusKind::kPlain:
      std::snprintf(name, sizeof name, "archive-%zu.bin", index + 1);
      return name;
    case CorpusKind::kTiny:
      std::snprintf(name, sizeof name, "note-%06zu.htm", index);
      return name;
    case CorpusKind::kEmpty:
      return EmptyFileName(rng, index);
    case CorpusKind::kMixed:
      std::snprintf(name, sizeof name, "note %06zu of ", index);
      return name + std::string(kWords[rng.Below(std::size(kWords))]) + ".htm";
  }
  return {};
}

// Replaces the file if it is there. A write may take only part of the bytes, so done keeps count
// of what has been written.
void WriteWhole(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved because close may overwrite it before the message is built.
      const int err = errno;
      ::close(fd);
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0)
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

// A stamp that can't be opened reads as an empty string, which matches no expected stamp.
std::string ReadStamp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string Describe(const CorpusPlan& plan) {
  static const char* kKinds[] = {"pages", "big", "plain", "tiny", "empty"};
  std::ostringstream s;
  s << "tarvelo-bench corpus 1: " << kKinds[static_cast<int>(plan.kind)]
    << " files=" << plan.files << " size=" << plan.min_size << ".."
    << plan.max_size << " seed=" << plan.seed << "\n";
  return s.str();
}

std::string EnsureCorpus(const std::string& root, const CorpusPlan& plan) {
  const std::string folder = root + "/" + plan.name;
  const std::string stamp = folder + ".stamp";
  const std::string wanted = Describe(plan);
  const bool have_folder = fs::exists(folder);
  const bool have_stamp = fs::exists(stamp);
  // Only the stamp is compared, not the files. A change to the generator that leaves the Describe
  // text the same would therefore go on using the old corpus.
  if (have_folder && have_stamp && ReadStamp(stamp) == wanted) return folder;
  // This check keeps remove_all below from deleting a folder that has no stamp beside it.
  if (have_folder && !have_stamp)
    throw std::runtime_error(folder +
                             " exists and was not made by tarvelo-bench; "
                             "give another --corpus-dir");

  std::fprintf(stderr, "making corpus %s (%zu files)...\n", folder.c_str(),
               plan.files);
  fs::create_directories(root);
  // The stamp is there before the first file, so that a corpus left half
  // made is recognised as ours and made again.
  WriteWhole(stamp, "incomplete\n");
  fs::remove_all(folder);
  fs::create_directory(folder);
  // The files in a shuffled order of their numbers where the kind asks
  // for it, so that the folder lists them in no order of their names.
  std::vector<std::size_t> order(plan.files);
  for (std::size_t i = 0; i < plan.files; ++i) order[i] = i;
  if (plan.kind == CorpusKind::kMixed) {
    // Walks down from the last place and swaps each with a random one at or before it, which makes
    // every order possible. The generator is separate from those of the files, so the shuffle
    // doesn't alter their contents.
    Random shuffle(plan.seed);
    for (std::size_t i = plan.files; i > 1; --i) std::swap(order[i - 1], order[shuffle.Below(i)]);
  }
  for (const std::size_t i : order) {
    // The seed depends on the file's number and not on its turn, so the shuffled order leaves each
    // file the same. With seed 3, file 5 starts from 3000014; seed 4 begins at 4000012, so plans
    // with neighbouring seeds don't overlap below 1000003 files.
    Random rng(plan.seed * 1000003u + i);
    const std::size_t size = rng.Between(plan.min_size, plan.max_size);
    std::string bytes;
    switch (plan.kind) {
      case CorpusKind::kPages: bytes = Page(rng, size); break;
      case CorpusKind::kBig: bytes = Big(rng, size); break;
      case CorpusKind::kPlain: bytes = Plain(rng, size); break;
      case CorpusKind::kTiny: bytes = Tiny(rng, size); break;
      case CorpusKind::kEmpty: break;
      case CorpusKind::kMixed:
        // Numbers 0, 3, 6 and so on get a page and the two between stay empty. The size was drawn
        // for those too, but goes unused.
        if (i % 3 == 0) bytes = Tiny(rng, size);
        break;
    }
    WriteWhole(folder + "/" + FileName(plan.kind, i, rng), bytes);
  }
  // The matching stamp goes in only after the last file, so a run that stops earlier leaves
  // "incomplete" and the next one starts over.
  WriteWhole(stamp, wanted);
  return folder;
}

std::string EnsureTreeCorpus(const std::string& root, const CorpusPlan& plan,
                             std::size_t branching, std::size_t depth) {
  const std::string folder = root + "/" + plan.name;
  const std::string stamp = folder + ".stamp";
  // The shape of the tree is added to the plan's line, so another branching or depth also leads to
  // a rebuild.
  const std::string wanted = Describe(plan) + "tree branching=" + std::to_string(branching) +
                             " depth=" + std::to_string(depth) + "\n";
  const bool have_folder = fs::exists(folder);
  const bool have_stamp = fs::exists(stamp);
  if (have_folder && have_stamp && ReadStamp(stamp) == wanted) return folder;
  if (have_folder && !have_stamp)
    throw std::runtime_error(folder +
                             " exists and was not made by tarvelo-bench; "
                             "give another --corpus-dir");
  // The folders in breadth-first order: folder k's sub-folders are
  // branching * k + 1 to branching * k + branching.
  std::vector<std::string> paths{folder};
  std::vector<std::size_t> levels{0};
  // paths grows inside the loop, so it is walked by index: push_back may move the elements and
  // would invalidate iterators.
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (levels[k] == depth) continue;
    for (std::size_t c = 0; c < branching; ++c) {
      char name[32];
      // The number is the new folder's own position in paths, which keeps names distinct over the
      // whole tree. The top's first two sub-folders are "part-1" and "Section-2".
      std::snprintf(name, sizeof name, "%s-%zu", c % 2 ? "Section" : "part", paths.size());
      paths.push_back(paths[k] + "/" + name);
      levels.push_back(levels[k] + 1);
    }
  }
  std::fprintf(stderr, "making corpus %s (%zu files in %zu folders)...\n", folder.c_str(),
               plan.files, paths.size());
  fs::create_directories(root);
  // Written before remove_all, so that a stop halfway through the deletion can't leave an old
  // stamp beside a damaged tree.
  WriteWhole(stamp, "incomplete\n");
  fs::remove_all(folder);
  // create_directory makes no parents; the breadth-first order ensures that each parent is already
  // there.
  for (const std::string& path : paths) fs::create_directory(path);
  for (std::size_t i = 0; i < plan.files; ++i) {
    Random rng(plan.seed * 1000003u + i);
    const std::size_t size = rng.Between(plan.min_size, plan.max_size);
    // Maps the file numbers to folders in even, consecutive runs. With 85 folders and 2000 files,
    // files 0 to 23 go to the top folder and file 24 (24 * 85 / 2000 = 1) to the next.
    const std::string& in = paths[i * paths.size() / plan.files];
    // The two arguments may be evaluated in either order. That is harmless only because a kTiny
    // name draws nothing from rng.
    WriteWhole(in + "/" + FileName(CorpusKind::kTiny, i, rng), Tiny(rng, size));
  }
  WriteWhole(stamp, wanted);
  return folder;
}

}  // namespace tarvelo::bench
