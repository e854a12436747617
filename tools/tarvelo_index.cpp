// tarvelo-index: writes the index page of one folder, as the window does
// after its start, one Make HTML and one Save.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/errors.h"
#include "index/file_listing.h"
#include "index/folder.h"
#include "index/folder_page.h"
#include "index/index_file.h"
#include "tarvelo/version.h"

namespace {

constexpr const char kUsage[] =
    "Usage: tarvelo-index [--full-path] [--mask PATTERNS] [--stdout] [FOLDER]\n";

constexpr const char kHelp[] =
    "Writes index!!s.html in FOLDER (default: the current folder): one link per\n"
    "file, its text the file's title or else its name.\n"
    "\n"
    "  --full-path      link each file by its full path\n"
    "  --mask PATTERNS  the files to list, patterns separated by \";\" (default *.*)\n"
    "  --stdout         write the page to standard output instead of the file\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n";

struct Options {
  bool full_path = false;
  bool to_stdout = false;
  std::string mask = "*.*";
  std::optional<std::string> folder;
};

int UsageError(const char* problem, std::string_view what) {
  std::fprintf(stderr, "tarvelo-index: %s '%.*s'\n%s", problem, static_cast<int>(what.size()),
               what.data(), kUsage);
  return 2;
}

// The folder is entered once: the listing, every scan and the save go
// through the process's current folder, so a folder renamed or replaced
// meanwhile can't mix two folders, and no descriptor is spent on it. Its
// text is asked for only for full paths.
void Run(const Options& options) {
  const tarvelo::Folder folder(tarvelo::Folder::Enter{}, options.folder.value_or("."));
  std::string folder_text;
  if (options.full_path) folder_text = tarvelo::CurrentFolderText();
  // The page that the header lines, one MakeIndexPass over the listing and
  // the footer line make, with the scans overlapping the listing.
  const std::string content =
      tarvelo::FolderPageContent(folder, options.mask, folder_text, options.full_path);
  if (options.to_stdout) {
    tarvelo::WriteIndexContentToStandardOutput(content);
  } else {
    tarvelo::WriteIndexFileContent(folder, content);
  }
}

// A message as command-line tools give it: the program's name, the file it
// is about if any, and the text the window would show.
void ReportError(const std::string& file_name, const char* message) {
  std::string text = "tarvelo-index: ";
  if (!file_name.empty()) text += file_name + ": ";
  text += tarvelo::ErrorBoxText(message) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit then fails with EFBIG, which the save
  // reports and cleans up after, instead of killing the process midway.
  // (Windows has no such signal: a write there simply fails.)
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  Options options;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options_done = true;
      } else if (arg == "--help") {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
      } else if (arg == "--version") {
        std::printf("tarvelo-index %.*s\n", static_cast<int>(tarvelo::kVersion.size()),
                    tarvelo::kVersion.data());
        return std::fflush(stdout) == 0 ? 0 : 1;
      } else if (arg == "--full-path") {
        options.full_path = true;
      } else if (arg == "--stdout") {
        options.to_stdout = true;
      } else if (arg == "--mask") {
        if (i + 1 >= argc) return UsageError("option needs an argument:", arg);
        options.mask = argv[++i];
      } else if (arg.starts_with("--mask=")) {
        options.mask = std::string(arg.substr(7));
      } else {
        return UsageError("unknown option", arg);
      }
      continue;
    }
    if (options.folder) return UsageError("more than one folder:", arg);
    options.folder = std::string(arg);
  }

  try {
    Run(options);
  } catch (const tarvelo::Error& error) {
    ReportError(error.FileName(), error.what());
    return 1;
  } catch (const std::bad_alloc&) {
    ReportError({}, "Out of memory");
    return 1;
  } catch (const std::exception& error) {
    ReportError({}, error.what());
    return 1;
  }
  return 0;
}
