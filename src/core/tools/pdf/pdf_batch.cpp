// What the per-file PDF tools share.
#include "core/tools/pdf/pdf_batch.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "core/platform/file_status.hpp"
#include "core/runtime/helper_process.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/runtime/input_discovery.hpp"
#include "core/runtime/output_rules.hpp"
#include "core/text.hpp"
#include "core/tools/common/tool_paths.hpp"

namespace corvanthel::tools {

namespace fs = std::filesystem;

namespace {

// parent_or_dot of a picked file; `last` is the root made before, reused when it is the same
// folder, since picked files mostly share one.
fs::path picked_file_root(const fs::path& file, const fs::path& last) {
  const std::optional<std::string_view> parent = plain_parent_text(file.native());
  if (parent && !last.empty() && *parent == last.native()) {
    return last;
  }
  return parent_or_dot(file);
}

// How a reason that names no kind of damage begins.
constexpr std::string_view kNotReadPrefix = "This PDF could not be read";
constexpr std::string_view kDamagedPrefix = "This PDF is damaged";
constexpr const char* kUnreadablePagesReason =
    "This PDF is damaged: its list of pages cannot be read.";
constexpr const char* kUnreadableContentsReason =
    "This PDF is damaged: its contents cannot be read.";

// The number of picks in a row from one folder at which that folder is listed once instead of
// each pick looked up.
constexpr std::size_t kListedRunLength = 64;

// Whether each pick is a folder, as fs::is_directory answers it. A long run of picks from one
// folder is answered from one listing of it where the listing settles the pick: a name listed
// as a file or any other non-folder is no folder. A folder, a link, a name not listed, or a
// folder that cannot be listed is looked up itself.
class PickedKinds {
 public:
  explicit PickedKinds(const std::vector<fs::path>& picked) : picked_(picked) {}

  bool is_folder(std::size_t index) {
    const fs::path& item = picked_[index];
    const std::optional<std::string_view> parent = plain_parent_text(item.native());
    if (parent && *parent != folder_) {
      start_run(index, *parent);
    }
    if (parent && is_listed_) {
      const std::string_view name = std::string_view(item.native()).substr(parent->size() + 1);
      const auto found = kinds_.find(name);
      if (found != kinds_.end() && found->second != platform::FileKind::directory &&
          found->second != platform::FileKind::symlink &&
          found->second != platform::FileKind::none) {
        return false;
      }
    }
    std::error_code error;
    return fs::is_directory(item, error);
  }

 private:
  void start_run(std::size_t index, std::string_view parent) {
    folder_.assign(parent);
    is_listed_ = false;
    kinds_.clear();
    std::size_t end = index + 1;
    while (end < picked_.size() && end - index < kListedRunLength &&
           plain_parent_text(picked_[end].native()) == parent) {
      ++end;
    }
    if (end - index < kListedRunLength) {
      return;
    }
    listing_ = platform::list_directory(fs::path(folder_));
    if (!listing_.is_ok()) {
      return;
    }
    kinds_.reserve(listing_.entries.size());
    for (const platform::DirectoryEntry& entry : listing_.entries) {
      kinds_.emplace(entry.name, entry.kind);
    }
    is_listed_ = true;
  }

  const std::vector<fs::path>& picked_;
  std::string folder_;
  bool is_listed_ = false;
  platform::DirectoryListing listing_;
  // Names point into listing_.
  std::unordered_map<std::string_view, platform::FileKind> kinds_;
};

bool picked_in_path_order(const PickedPdf& a, const PickedPdf& b) {
  return runtime::path_order_less(a.file, b.file);
}

// Free space below which a refused write is put down to a full disk.
constexpr std::uintmax_t kFullDiskSlack = 64 * 1024;
// How far from the end "startxref" may stand: qpdf ends with it, its offset and "%%EOF".
constexpr std::size_t kPdfTailBytes = 1024;
// A longer table and trailer (some 800,000 objects) is not walked; its place is checked alone.
constexpr std::uint64_t kLongestCheckedTable = 16U << 20;

// `count` bytes of the stream from `offset`, fewer at its end.
std::string read_pdf_bytes(std::ifstream& stream, std::uint64_t offset, std::size_t count) {
  stream.clear();
  stream.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(count, '\0');
  stream.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(stream.gcount()));
  return bytes;
}

bool is_pdf_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// A decimal number at `at` (after white space); `at` moves past it.
std::optional<std::uint64_t> read_pdf_number(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_pdf_space(text[at])) {
    ++at;
  }
  const std::size_t start = at;
  std::uint64_t value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 19) {
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
    ++at;
  }
  if (at == start) {
    return std::nullopt;
  }
  return value;
}

// "N G obj" at the start of `text`.
bool starts_with_object_header(std::string_view text) {
  std::size_t at = 0;
  if (!read_pdf_number(text, at) || !read_pdf_number(text, at)) {
    return false;
  }
  while (at < text.size() && is_pdf_space(text[at])) {
    ++at;
  }
  return text.substr(at).starts_with("obj");
}

// A classic table at `offset`: every in-use entry lies inside the file and the one furthest
// in starts an object.
bool xref_table_holds(std::ifstream& stream, std::uint64_t offset, std::uint64_t size) {
  if (size - offset > kLongestCheckedTable) {
    return true;
  }
  const std::string table = read_pdf_bytes(stream, offset, static_cast<std::size_t>(size - offset));
  std::size_t at = 4;  // past "xref"
  std::uint64_t furthest = 0;
  while (true) {
    std::size_t before = at;
    const auto first = read_pdf_number(table, at);
    const auto count = first ? read_pdf_number(table, at) : std::nullopt;
    if (!count) {
      at = before;
      break;
    }
    for (std::uint64_t entry = 0; entry < *count; ++entry) {
      const auto entry_offset = read_pdf_number(table, at);
      const auto generation = entry_offset ? read_pdf_number(table, at) : std::nullopt;
      while (generation && at < table.size() && is_pdf_space(table[at])) {
        ++at;
      }
      if (!generation || at >= table.size()) {
        return false;
      }
      if (table[at] == 'n') {
        if (*entry_offset >= offset) {
          return false;
        }
        furthest = std::max(furthest, *entry_offset);
      }
      ++at;
    }
  }
  while (at < table.size() && is_pdf_space(table[at])) {
    ++at;
  }
  if (!std::string_view(table).substr(at).starts_with("trailer")) {
    return false;
  }
  return furthest == 0 || starts_with_object_header(read_pdf_bytes(stream, furthest, 48));
}

bool is_whole_written_pdf(const fs::path& written) {
  std::ifstream stream(written, std::ios::binary | std::ios::ate);
  if (!stream) {
    return false;
  }
  const std::streamoff end = stream.tellg();
  if (end <= 0) {
    return false;
  }
  const auto size = static_cast<std::uint64_t>(end);
  const std::uint64_t tail_start = size > kPdfTailBytes ? size - kPdfTailBytes : 0;
  const std::string tail =
      read_pdf_bytes(stream, tail_start, static_cast<std::size_t>(size - tail_start));
  const std::size_t keyword = tail.rfind("startxref");
  if (keyword == std::string::npos) {
    return false;
  }
  std::size_t at = keyword + 9;
  const auto offset = read_pdf_number(tail, at);
  if (!offset || *offset >= size) {
    return false;
  }
  while (at < tail.size() && is_pdf_space(tail[at])) {
    ++at;
  }
  if (!std::string_view(tail).substr(at).starts_with("%%EOF")) {
    return false;
  }
  const std::string start = read_pdf_bytes(stream, *offset, 48);
  if (start.starts_with("xref")) {
    return xref_table_holds(stream, *offset, size);
  }
  return starts_with_object_header(start);
}

// Whether opening the file takes a password, as qpdf answers "--requires-password": exit 0
// yes, 2 (encrypted, opens without one, or unreadable: an encryption entry that is no
// dictionary opens in every reader) or 3 (not encrypted) no. None when qpdf cannot tell: not
// ready, not started or out of time.
std::optional<bool> needs_password_to_open(const fs::path& file) {
  const fs::path root = runtime::default_bundle_root();
  if (!runtime::is_helper_ready("qpdf", root)) {
    return std::nullopt;
  }
  runtime::HelperCommand command(runtime::resolve_helper_path("qpdf", root));
  command.args = {"--requires-password", runtime::helper_path_arg(file)};
  auto capture = runtime::run_helper_to_end(command, runtime::kHelperProbeTimeLimit);
  if (!capture || capture->timed_out) {
    return std::nullopt;
  }
  return capture->exit_code == 0;
}

// A C++ library's own words for a failure inside a helper ("vector::_M_range_check: ...",
// "std::bad_alloc"): no reason a user can read.
bool is_library_exception_text(std::string_view lowered) {
  for (const std::string_view words : {"_m_range_check", "std::", "basic_string", "bad_alloc",
                                       "vector::", "bad_function_call", "logic_error"}) {
    if (lowered.find(words) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool is_path_start(std::string_view text, std::size_t at) {
  return text[at] == '/' && (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\'' ||
                             text[at - 1] == '"' || text[at - 1] == '(');
}

// The end of the absolute path with folders that starts at `at`: up to and with its ".pdf"
// when no other path starts before that, else up to the next quote, ":" or space; none for a
// PDF name such as "/Root".
std::optional<std::size_t> path_end(std::string_view line, std::string_view lowered,
                                    std::size_t at) {
  const std::size_t pdf = lowered.find(".pdf", at);
  if (pdf != std::string_view::npos) {
    const std::string_view span = line.substr(at, pdf - at);
    if (span.find(" /") == std::string_view::npos && span.find('/', 1) != std::string_view::npos) {
      return pdf + 4;
    }
  }
  std::size_t end = line.find_first_of("':\" ", at);
  end = end == std::string_view::npos ? line.size() : end;
  if (line.substr(at, end - at).find('/', 1) == std::string_view::npos) {
    return std::nullopt;
  }
  return end;
}

// Every absolute path in a helper's line becomes `name`: the helper may have worked on a copy
// in a temporary folder, and the user knows the file by its own name.
std::string with_paths_named(std::string_view line, std::string_view name) {
  std::string out;
  const std::string lowered = text::ascii_lower(line);
  std::size_t at = 0;
  while (at < line.size()) {
    const std::optional<std::size_t> end =
        is_path_start(line, at) ? path_end(line, lowered, at) : std::nullopt;
    if (!end) {
      out += line[at++];
      continue;
    }
    out += name;
    at = *end;
  }
  return out;
}

// "qpdf: ", "pdfcpu: ", "Error: " and the like before a helper's message.
std::string_view without_program_prefix(std::string_view line) {
  for (std::string_view prefix : {"qpdf: ", "pdfcpu: ", "gs: ", "Error: ", "error: "}) {
    if (line.starts_with(prefix)) {
      return line.substr(prefix.size());
    }
  }
  return line;
}

}  // namespace

Result<std::vector<PickedPdf>> expand_picked_pdfs(const std::vector<fs::path>& picked,
                                                  PickedFileRule rule) {
  std::vector<PickedPdf> entries;
  entries.reserve(picked.size());
  fs::path last_root;
  PickedKinds kinds(picked);
  for (std::size_t index = 0; index < picked.size(); ++index) {
    runtime::stop_if_job_cancelled();
    const fs::path& item = picked[index];
    if (kinds.is_folder(index)) {
      auto scan = runtime::collect_input_files(
          item, runtime::InputKind::pdf, runtime::kScanToolInputLimits);
      if (scan.failure) {
        return make_error(scan.failure->message);
      }
      for (fs::path& file : scan.scan->files) {
        entries.push_back({.file = std::move(file), .root = item, .from_folder = true});
      }
      continue;
    }
    if (rule == PickedFileRule::pdf_only &&
        !runtime::is_supported_input_file(item, runtime::InputKind::pdf)) {
      return make_error("Input file '" + text::path_to_text(item) + "' is not a PDF.");
    }
    fs::path root = picked_file_root(item, last_root);
    if (root.native() != last_root.native()) {
      last_root = root;
    }
    entries.push_back({.file = item, .root = std::move(root), .from_folder = false});
  }
  // Picks mostly arrive in order already; a sorted list is left as it is.
  if (!std::is_sorted(entries.begin(), entries.end(), picked_in_path_order)) {
    std::stable_sort(entries.begin(), entries.end(), picked_in_path_order);
  }
  return entries;
}

fs::path suffixed_pdf_path(const fs::path& file, std::string_view suffix) {
  const std::string& text = file.native();
  const size_t slash = text.rfind('/');
  const std::optional<std::string_view> parent = plain_parent_text(text);
  const std::string_view name = slash == std::string::npos
                                   ? std::string_view(text)
                                   : std::string_view(text).substr(slash + 1);
  if (name.empty() || (slash != std::string::npos && !parent)) {
    const std::string stem =
        file.stem().empty() ? std::string("output") : text::path_to_text(file.stem());
    std::string extension = text::path_to_text(file.extension());
    extension = extension.empty() ? std::string("pdf") : extension.substr(1);
    return file.parent_path() / (stem + std::string(suffix) + "." + extension);
  }
  // The name split as path::stem and path::extension split it: a leading dot, "." and ".."
  // start no extension.
  std::string_view stem = name;
  std::optional<std::string_view> extension;
  if (const size_t dot = name.rfind('.');
      dot != std::string_view::npos && dot != 0 && !(name.size() <= 2 && name.front() == '.')) {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  std::string output;
  output.reserve(text.size() + suffix.size() + 8);
  if (parent) {
    output.append(*parent);
    output += '/';
  }
  output += text::to_valid_utf8_lossy(stem);
  output += suffix;
  output += '.';
  output += extension ? text::to_valid_utf8_lossy(*extension) : std::string("pdf");
  return fs::path(std::move(output));
}

std::string pdf_failure_reason(const fs::path& file, std::string_view helper_failure) {
  // Read without its paths: a folder's name is no word of the helper's.
  const std::string lowered = text::ascii_lower(with_paths_named(helper_failure, "file"));
  const auto says = [&lowered](std::string_view words) {
    return lowered.find(words) != std::string::npos;
  };
  if (says("invalid password")) {
    return "The password is not right for '" + file_display_name(file) + "'.";
  }
  if (says("no space left on device")) {
    return "There is not enough free disk space.";
  }
  if (says("permission denied")) {
    return "The file could not be opened: permission was denied.";
  }
  if (says("can't find pdf header") || says("not a pdf")) {
    return kNotPdfReason;
  }
  if (says("trailer")) {
    return "This PDF is damaged: its table of contents cannot be found.";
  }
  if (says("xref") || says("cross-reference") || says("reconstruct")) {
    return "This PDF is damaged: its table of contents is broken.";
  }
  if (says("/root dictionary")) {
    return "This PDF is damaged: its catalog cannot be found.";
  }
  if (says("pages tree") || says("page tree") || says("/pages structure")) {
    return kUnreadablePagesReason;
  }
  if (says("unexpected eof") || says("end of file") || says("eof while")) {
    return "This PDF is damaged: it ends too early.";
  }
  if (says("overflow/underflow converting")) {
    return "This PDF is damaged: a number in it is too large to read.";
  }
  if (says("bad_alloc")) {
    return "There is not enough memory to work on this PDF.";
  }
  if (is_library_exception_text(lowered)) {
    return kUnreadableContentsReason;
  }
  const std::string shown = runtime::helper_error_text(helper_failure);
  const std::string_view first = text::trim(std::string_view(shown).substr(0, shown.find('\n')));
  if (first.empty()) {
    return std::string(kNotReadPrefix) + ". It may be damaged.";
  }
  return std::string(kNotReadPrefix) + ": " +
         with_paths_named(without_program_prefix(first), file_display_name(file));
}

bool is_password_failure(std::string_view helper_failure) {
  // Read without its paths, as pdf_failure_reason reads it.
  const std::string lowered = text::ascii_lower(with_paths_named(helper_failure, "file"));
  return lowered.find("password") != std::string::npos ||
         lowered.find("encrypted") != std::string::npos;
}

bool has_pdf_header(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  // Readers accept the header anywhere in the first kilobyte.
  std::string head(1024, '\0');
  stream.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(stream.gcount()));
  return head.find("%PDF-") != std::string::npos;
}

bool holds_any_key(const fs::path& file, std::initializer_list<std::string_view> keys) {
  std::size_t longest = 0;
  for (const std::string_view key : keys) {
    longest = std::max(longest, key.size());
  }
  std::ifstream stream(file, std::ios::binary);
  std::string block(std::size_t{1} << 16, '\0');
  std::string carried;
  while (stream && longest > 0) {
    stream.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::string window = carried + block.substr(0, static_cast<std::size_t>(stream.gcount()));
    for (const std::string_view key : keys) {
      if (window.find(key) != std::string::npos) {
        return true;
      }
    }
    // A key split between two blocks is found in the next window.
    carried = window.substr(window.size() - std::min(window.size(), longest - 1));
  }
  return false;
}

bool holds_encrypt_key(const fs::path& file) { return holds_any_key(file, {"/Encrypt"}); }

namespace {

// qpdf's "--show-npages" run of a file; an error when it could not be started.
Result<runtime::HelperCapture> show_pages_with_qpdf(const fs::path& file) {
  const fs::path root = runtime::default_bundle_root();
  runtime::HelperCommand command(runtime::resolve_helper_path("qpdf", root));
  command.args = {"--show-npages", runtime::helper_path_arg(file)};
  return runtime::run_helper_to_end(command, runtime::kHelperProbeTimeLimit);
}

// The page count of such a run; none when qpdf could not read the file, even with warnings.
std::optional<QpdfPageCount> page_count_of(const Result<runtime::HelperCapture>& capture) {
  // 3: read with warnings.
  if (!capture || (capture->exit_code != 0 && capture->exit_code != 3)) {
    return std::nullopt;
  }
  const auto pages = text::parse_unsigned_32(text::trim(capture->stdout_text));
  if (!pages) {
    return std::nullopt;
  }
  return QpdfPageCount{.pages = *pages, .is_clean = capture->exit_code == 0};
}

}  // namespace

std::optional<QpdfPageCount> count_pages_with_qpdf(const fs::path& file) {
  return page_count_of(show_pages_with_qpdf(file));
}

std::vector<std::string> ghostscript_page_count_args(const fs::path& source) {
  const std::string path = runtime::helper_path_arg(source);
  std::string literal;
  for (const char c : path) {
    if (c == '(' || c == ')' || c == '\\') {
      literal += '\\';
    }
    literal += c;
  }
  return {"-q", "-dNODISPLAY", "-dSAFER", "-dNOPAUSE", "-dBATCH", "--permit-file-read=" + path,
          "-c", "(" + literal + ") (r) file runpdfbegin pdfpagecount = quit"};
}

GhostscriptRewrite rewrite_with_ghostscript(const fs::path& file, const fs::path& copy,
                                            const runtime::CancelFlag& cancel) {
  GhostscriptRewrite rewrite{.outcome = runtime::HelperOutcome::ok()};
  // Ghostscript writes a blank page for a file it cannot decrypt.
  if (!has_pdf_header(file) || needs_password_to_open(file).value_or(false)) {
    return rewrite;
  }
  // It also writes one for a file in which it finds no page: that page is none of the file's.
  std::string counted;
  runtime::StreamSinks sinks;
  sinks.on_stdout_line = [&counted](std::string_view line) {
    if (!text::trim(line).empty()) {
      counted = std::string(text::trim(line));
    }
  };
  const runtime::HelperOutcome counting =
      runtime::run_helper("gs", ghostscript_page_count_args(file), cancel, sinks);
  if (counting.is_cancelled()) {
    rewrite.outcome = counting;
    return rewrite;
  }
  const auto found = text::parse_unsigned_32(counted);
  if (!counting.is_ok() || !found || *found == 0) {
    return rewrite;
  }
  const std::string input = runtime::helper_path_arg(file);
  const runtime::HelperOutcome outcome = runtime::run_helper(
      "gs",
      {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "--permit-file-read=" + input,
       "-sOutputFile=" + text::replace_all(runtime::helper_path_arg(copy), "%", "%%"), input},
      cancel);
  if (outcome.is_cancelled()) {
    rewrite.outcome = outcome;
    return rewrite;
  }
  if (!outcome.is_ok()) {
    return rewrite;
  }
  const fs::path root = runtime::default_bundle_root();
  runtime::HelperCommand command(runtime::resolve_helper_path("qpdf", root));
  command.args = {"--show-npages", runtime::helper_path_arg(copy)};
  auto capture = runtime::run_helper_to_end(command, runtime::kHelperProbeTimeLimit);
  if (!capture || capture->exit_code != 0) {
    return rewrite;
  }
  const auto pages = text::parse_unsigned_32(text::trim(capture->stdout_text));
  rewrite.is_written = pages && *pages > 0;
  rewrite.page_count = pages.value_or(0);
  return rewrite;
}

std::string repaired_copy_note(std::string_view done) {
  return "It was damaged: a repaired copy was " + std::string(done) +
         ", which may lack its links and form fields.";
}

std::string pdf_skip_reason(const fs::path& file, std::string_view helper_failure) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    return "The file could not be opened.";
  }
  if (!has_pdf_header(file)) {
    return kNotPdfReason;
  }
  // A password only when opening the file takes one: an encryption entry that is broken, or
  // one with an empty user password, opens in every reader. When qpdf cannot tell, the
  // helper's words decide.
  const std::optional<bool> needs_password = needs_password_to_open(file);
  const std::string lowered = text::ascii_lower(with_paths_named(helper_failure, "file"));
  const bool speaks_of_password = lowered.find("password") != std::string::npos ||
                                  lowered.find("encrypt") != std::string::npos;
  if (needs_password.value_or(speaks_of_password)) {
    return kPasswordProtectedReason;
  }
  if (speaks_of_password) {
    return "This PDF's encryption could not be read.";
  }
  const Result<runtime::HelperCapture> shown = show_pages_with_qpdf(file);
  const std::optional<QpdfPageCount> counted = page_count_of(shown);
  const bool has_no_pages = counted && counted->pages == 0;
  if (has_no_pages && counted->is_clean) {
    return kNoPagesReason;
  }
  std::string reason = pdf_failure_reason(file, helper_failure);
  // Damage as qpdf names it where it cannot read the file, whichever helper failed: every
  // tool then says the same of one file.
  const bool is_damage = reason.starts_with(kNotReadPrefix) || reason.starts_with(kDamagedPrefix);
  if (is_damage && !counted && shown && !shown->timed_out) {
    std::string qpdf_reason =
        pdf_failure_reason(file, runtime::helper_error_text(shown->stderr_text));
    if (!qpdf_reason.starts_with(kNotReadPrefix)) {
      return qpdf_reason;
    }
  }
  // The damage named where the helper's words name none.
  if (has_no_pages && (reason.starts_with(kNotReadPrefix) || reason == kUnreadableContentsReason)) {
    return kUnreadablePagesReason;
  }
  return reason;
}

Result<void> check_whole_pdf(const fs::path& written, const fs::path& output) {
  if (is_whole_written_pdf(written)) {
    return ok_result();
  }
  std::error_code error;
  const fs::space_info space = fs::space(parent_or_dot(written), error);
  const bool disk_full = !error && space.available < kFullDiskSlack;
  return make_error("Could not write '" + text::path_to_text(output) + "': " +
                    (disk_full ? "No space left on device" : "the written PDF is incomplete") +
                    ".");
}

DestinationInput destination_input(const PickedPdf& entry) {
  return {.file = entry.file, .picked_folder = entry.root, .from_folder = entry.from_folder};
}

fs::path output_file_name(const PickedPdf& entry) {
  if (entry.from_folder) {
    if (std::optional<fs::path> below = relative_below(entry.file, entry.root)) {
      return below->filename();
    }
  }
  return file_display_name(entry.file);
}

JobOutputPlacer::JobOutputPlacer(const std::vector<PickedPdf>& job_inputs, bool unique_names,
                                 PlannedOutputMatch planned_match, std::string marker,
                                 std::string timestamp)
    : unique_names_(unique_names),
      planned_match_(planned_match),
      marker_(std::move(marker)),
      timestamp_(std::move(timestamp)) {
  if (unique_names_) {
    held_.reserve(job_inputs.size());
    return;
  }
  // Without unique names, an input's path is as off limits as a planned output's.
  held_.reserve(2 * job_inputs.size());
  input_texts_.reserve(job_inputs.size());
  for (const PickedPdf& input : job_inputs) {
    held_.add(input.file);
    input_texts_.push_back(input.file.native());
  }
}

const std::string& JobOutputPlacer::timestamp() {
  if (timestamp_.empty()) {
    timestamp_ = runtime::output_timestamp_text();
  }
  return timestamp_;
}

std::optional<platform::FileIdentity> JobOutputPlacer::existing_identity(const fs::path& output) {
  if (!existing_.is_taken(output)) {
    return std::nullopt;
  }
  return platform::file_identity(output);
}

const std::unordered_set<platform::FileIdentity, platform::FileIdentityHash>&
JobOutputPlacer::input_files() {
  // Only an output that is already on disk can be an input's other name, so the inputs are
  // looked up when the first such output turns up, and then only once.
  if (!input_texts_.empty()) {
    input_files_.reserve(input_texts_.size());
    for (const std::string& text : input_texts_) {
      if (auto identity = platform::file_identity(fs::path(text))) {
        input_files_.insert(*identity);
      }
    }
    input_texts_.clear();
    input_texts_.shrink_to_fit();
  }
  return input_files_;
}

bool JobOutputPlacer::is_held_in_job(const fs::path& output) {
  if (held_.contains(output)) {
    return true;
  }
  const std::optional<platform::FileIdentity> identity = existing_identity(output);
  return identity && (input_files().contains(*identity) ||
                      (planned_match_ == PlannedOutputMatch::same_file &&
                       output_files_.contains(*identity)));
}

bool JobOutputPlacer::names_input(const fs::path& output, const fs::path& input) {
  return runtime::same_output_path(output, input) ||
         (existing_.is_taken(output) && platform::is_same_file(output, input));
}

fs::path JobOutputPlacer::place(fs::path output) {
  // Called once per input while the job is planned.
  runtime::stop_if_job_cancelled();
  if (unique_names_) {
    output = runtime::make_unique_output_path(std::move(output), held_, timestamp(), marker_,
                                              existing_);
  } else if (is_held_in_job(output)) {
    output = runtime::first_free_candidate(
        output, timestamp(), marker_,
        [this](const fs::path& candidate) { return held_.contains(candidate); }, existing_);
  }
  held_.add(output);
  if (!unique_names_ && planned_match_ == PlannedOutputMatch::same_file) {
    if (auto identity = existing_identity(output)) {
      output_files_.insert(*identity);
    }
  }
  return output;
}

Result<PlannedPdfFiles> plan_pdf_outputs(std::vector<PickedPdf> entries,
                                         const Destination& destination,
                                         const PdfOutputNaming& naming) {
  const bool rewrites = naming.rewrites_in_place && destination.is_in_place();
  // Overwrite mode still keeps the outputs of one job apart, so the time stamp is taken on
  // first need there.
  JobOutputPlacer placer(entries, destination.unique_names, naming.match,
                         naming.marker.empty() ? destination.unique_marker : naming.marker,
                         destination.unique_names && !rewrites ? runtime::output_timestamp_text()
                                                               : std::string());
  PlannedPdfFiles files;
  files.outputs.reserve(entries.size());
  const std::string suffix = destination.name_suffix();
  for (const PickedPdf& entry : entries) {
    if (rewrites) {
      files.outputs.push_back(entry.file);
      continue;
    }
    // In place the suffixed name is made beside the file in one step: a plan of many files
    // splits no path twice.
    Result<fs::path> wanted =
        destination.is_in_place()
            ? Result<fs::path>(suffixed_pdf_path(entry.file, suffix))
            : destination.wanted_path(destination_input(entry), output_file_name(entry));
    if (!wanted) {
      return std::move(wanted).take_error();
    }
    if (placer.names_input(*wanted, entry.file)) {
      return make_error("Output path '" + text::path_to_text(*wanted) +
                        "' would overwrite the input." +
                        (naming.overwrite_advice.empty()
                             ? std::string()
                             : " " + std::string(naming.overwrite_advice)));
    }
    files.outputs.push_back(placer.place(std::move(wanted.value())));
  }
  files.inputs.reserve(entries.size());
  files.roots.reserve(entries.size());
  files.from_folder.reserve(entries.size());
  for (PickedPdf& entry : entries) {
    files.inputs.push_back(std::move(entry.file));
    files.roots.push_back(std::move(entry.root));
    files.from_folder.push_back(entry.from_folder);
  }
  return files;
}

}  // namespace corvanthel::tools
