// pdfcpu: the PDF helper the document tools run (optimize, import, extract pictures, info).
#include <malloc.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "extract_images.hpp"
#include "import_picture.hpp"
#include "inspect.hpp"
#include "layers.hpp"
#include "merge_parts.hpp"
#include "optimize.hpp"
#include "output_file.hpp"
#include "tool_error.hpp"

namespace {

using corvanthel::pdfcpu::ToolError;

constexpr std::string_view kVersionLine = "pdfcpu 0.11.1\n";

constexpr std::string_view kUsage =
    "usage: pdfcpu version\n"
    "       pdfcpu optimize IN OUT\n"
    "       pdfcpu import OUT PICTURE\n"
    "       pdfcpu extract -mode image -- IN FOLDER\n"
    "       pdfcpu info IN\n"
    "       pdfcpu merge-parts -- JOINED OUT LIST\n"
    "       pdfcpu keep-layers -- SOURCE [PIECE PAGES]...\n";

// Exit status for work that threw; a command line that cannot be understood gives kUsageError, so
// a caller can tell the two apart.
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

struct ParsedArgs {
  // False from the start, so an early return from parse_arguments() refuses the command line.
  bool ok = false;
  std::vector<std::string> positionals;
};

// Splits the words after the command into options and two positionals; "--" ends the options.
// Only extract takes an option, "-mode image" (or "-m image").
ParsedArgs parse_arguments(const std::vector<std::string>& words, bool wants_image_mode) {
  ParsedArgs parsed;
  bool have_mode = false;
  std::size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      ++i;
      break;
    }
    // The first word that is not an option also ends the options. A lone "-" and an empty word
    // count as such; the empty one is then refused below.
    if (word.size() < 2 || word[0] != '-') {
      break;
    }
    if (wants_image_mode && (word == "-mode" || word == "-m") && i + 1 < words.size() &&
        words[i + 1] == "image") {
      have_mode = true;
      ++i;
      continue;
    }
    // An unknown option, a mode other than "image", or a mode given to a command that takes none
    // ends here with `ok` still false.
    return parsed;
  }
  // For "-mode image -- IN FOLDER", `i` is 3 here, which leaves IN and FOLDER. Words after "--"
  // are taken as they are, even with a leading dash.
  parsed.positionals.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
  parsed.ok = parsed.positionals.size() == 2 && !parsed.positionals[0].empty() &&
              !parsed.positionals[1].empty() && (have_mode || !wants_image_mode);
  return parsed;
}

// qpdf gathers each stream it writes in a buffer that grows by doubling. Freed memory is kept
// for reuse rather than unmapped, so that growth is not paid again in fresh pages every time.
void keep_freed_memory() {
  // Blocks under 32 MiB come from the heap instead of their own mapping, and up to 256 MiB of free
  // memory at its top is kept. Setting these also turns off glibc's own adjustment of the
  // thresholds.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

int usage_error() {
  std::cerr << kUsage;
  return kUsageError;
}

// merge-parts [--] JOINED OUT LIST: three paths, none empty.
int run_merge_parts(const std::vector<std::string>& words) {
  const bool has_dashes = !words.empty() && words[0] == "--";
  const std::vector<std::string> paths(words.begin() + (has_dashes ? 1 : 0), words.end());
  if (paths.size() != 3) {
    return usage_error();
  }
  for (const std::string& path : paths) {
    // Without "--" a leading dash looks like a mistyped option and is refused; with it, such a
    // path is accepted.
    if (path.empty() || (!has_dashes && path[0] == '-')) {
      return usage_error();
    }
  }
  // The report is returned whole before anything is printed, so a throw leaves standard output
  // empty.
  std::cout << corvanthel::pdfcpu::keep_merge_parts(
      paths[0], paths[1], corvanthel::pdfcpu::read_joined_parts(paths[2]));
  return 0;
}

// keep-layers -- SOURCE [PIECE PAGES]...: paths and page lists, none empty.
int run_keep_layers(const std::vector<std::string>& words) {
  // "--" and SOURCE make two words and each piece adds two, so a valid count is even. Two words
  // alone are valid and pass no pieces.
  if (words.size() < 2 || words[0] != "--" || words.size() % 2 != 0) {
    return usage_error();
  }
  for (const std::string& word : words) {
    if (word.empty()) {
      return usage_error();
    }
  }
  std::vector<std::pair<std::filesystem::path, std::string>> pieces;
  for (std::size_t i = 2; i + 1 < words.size(); i += 2) {
    pieces.emplace_back(words[i], words[i + 1]);
  }
  std::cout << corvanthel::pdfcpu::keep_layers(words[1], pieces);
  return 0;
}

// Returns the exit status for the command line; errors in the work itself leave as exceptions for
// main() to report.
int run(const std::vector<std::string>& args) {
  if (args.empty()) {
    return usage_error();
  }
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "version" && rest.empty()) {
    std::cout << kVersionLine;
    return 0;
  }
  if ((command == "help" || command == "--help" || command == "-h") && rest.empty()) {
    std::cout << kUsage;
    return 0;
  }
  if (command == "info") {
    // `first` skips the optional "--", so exactly one word must follow it. The empty test has to
    // come before the look at the first character.
    const bool has_dashes = !rest.empty() && rest[0] == "--";
    const std::size_t first = has_dashes ? 1 : 0;
    if (rest.size() != first + 1 || rest[first].empty() ||
        (!has_dashes && rest[first][0] == '-')) {
      return usage_error();
    }
    std::cout << corvanthel::pdfcpu::inspect_pdf(rest[first]);
    return 0;
  }
  if (command == "merge-parts") {
    return run_merge_parts(rest);
  }
  if (command == "keep-layers") {
    return run_keep_layers(rest);
  }
  const bool known = command == "optimize" || command == "import" || command == "extract";
  if (!known) {
    return usage_error();
  }
  // These three commands share one form, two paths, and differ in that extract must also name its
  // image mode.
  const ParsedArgs parsed = parse_arguments(rest, command == "extract");
  if (!parsed.ok) {
    return usage_error();
  }
  const std::filesystem::path first = parsed.positionals[0];
  const std::filesystem::path second = parsed.positionals[1];
  if (command == "optimize") {
    corvanthel::pdfcpu::optimize_pdf(first, second);
  } else if (command == "import") {
    corvanthel::pdfcpu::import_picture(first, second);
  } else {
    corvanthel::pdfcpu::extract_images(first, second);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before the arguments are copied and any PDF is opened, so the thresholds hold for all the
  // large buffers.
  keep_freed_memory();
  corvanthel::pdfcpu::install_interrupt_cleanup();
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return run(args);
  } catch (const ToolError& error) {
    std::cerr << "pdfcpu: " << error.what() << "\n";
  } catch (const std::exception& error) {
    std::cerr << "pdfcpu: " << error.what() << "\n";
  }
  return kFailed;
}
