// The chunked set-up commands and their session.
#include "core/bootstrap/setup_session.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "core/bootstrap/download_client.hpp"
#include "core/bootstrap/helper_install.hpp"
#include "core/bootstrap/readiness.hpp"
#include "core/bootstrap/version_probe.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/file_status.hpp"
#include "core/platform/files.hpp"
#include "core/platform/private_files.hpp"
#include "core/runtime/helper_resolution.hpp"
#include "core/text.hpp"

namespace corvanthel::bootstrap {
namespace {

namespace fs = std::filesystem;

// Splits the helper set-up into steps that a caller drives. Prepare works out what to download and
// opens a session, begin creates an empty part file, append adds bytes to it, install unpacks it
// into the tools folder, and finalize records the versions and closes the session. Fetching the
// planned URLs is left to the caller. One session at a time lives in a process-wide store, and a
// new prepare replaces it. A command that changes the disk or the session first takes the set-up
// writer guard, which refuses instead of waiting, and then the store's mutex while it touches the
// session.
constexpr std::string_view kNoSessionText = "Bootstrap session not prepared.";
constexpr std::string_view kNotByteListProblem = "expected an array of integers from 0 to 255";

// State carried from prepare to finalize. The writer guard is dropped between commands, so this is
// what links them.
struct BootstrapSession {
  fs::path tools_dir;
  // Part file by download id, filled by begin. Append and install refuse an id that is not in
  // here.
  std::map<std::string, fs::path> downloads;
  // The catalog chosen at prepare time, kept so that install and finalize work from the same
  // entries as the plan.
  runtime::Catalog catalog;
  // Sections unpacked during this session; finalize hands them to the version record. A set, so
  // installing a section twice counts once.
  std::set<std::string> installed_sections;
  std::uint64_t generation = 0;
};

// The mutex guards both other fields. Take it after the writer guard, as the commands below do.
struct SessionStore {
  std::mutex mutex;
  std::optional<BootstrapSession> session;
  // Starts at 1, so the default generation 0 does not match the first session stored.
  std::uint64_t next_generation = 1;
};

SessionStore& session_store() {
  // A function-local static is built once, on first use, even when several threads arrive
  // together.
  static SessionStore store;
  return store;
}

std::string unknown_download_text(std::string_view download_id) {
  return "Unknown download id '" + std::string(download_id) + "'.";
}

// The set-up writer's guard, or the text that another set-up step holds it.
Result<SetupWriterGuard> acquire_setup_writer() {
  std::optional<SetupWriterGuard> guard = SetupWriterGuard::try_acquire();
  if (!guard) {
    return make_error(std::string(kSetupAlreadyRunningText));
  }
  // Moving hands the held flag to the returned guard. The local one is left not held, so its
  // destructor does not free the writer.
  return std::move(*guard);
}

// The prepared session; the caller holds the store's mutex.
Result<BootstrapSession*> prepared_session(SessionStore& store) {
  if (!store.session) {
    return make_error(std::string(kNoSessionText));
  }
  return &*store.session;
}

// The part file of a download begun in the prepared session; the caller holds the store's mutex.
Result<fs::path> session_part_file(SessionStore& store, const std::string& download_id) {
  Result<BootstrapSession*> session = prepared_session(store);
  if (!session) {
    return std::move(session).take_error();
  }
  const auto entry = (*session)->downloads.find(download_id);
  if (entry == (*session)->downloads.end()) {
    return make_error(unknown_download_text(download_id));
  }
  // Returns a copy of the path, which stays usable after the mutex is released.
  return entry->second;
}

// The request record as an object; an array holds the fields in order.
Result<commands::CommandArgs> read_request(const commands::CommandArgs& args,
                                      std::initializer_list<std::string_view> fields) {
  if (!args.json().is_object() || !args.json().contains("request")) {
    return args.error("request", commands::kMissingKeyProblem);
  }
  const Json& value = args.json().at("request");
  Json record = Json::object();
  // Array items are matched to field names by position: ["tool_0", [1, 2]] with the fields
  // download_id and chunk becomes an object with those two keys. A shorter array leaves the later
  // fields absent, for the caller to report or accept; a longer one is refused.
  if (value.is_array()) {
    if (value.size() > fields.size()) {
      return args.error("request", "expected at most " + std::to_string(fields.size()) +
                                       " fields");
    }
    size_t i = 0;
    for (const std::string_view field : fields) {
      if (i < value.size()) {
        record[std::string(field)] = value[i];
      }
      ++i;
    }
  } else if (value.is_object()) {
    record = value;
  } else {
    return args.error("request", "expected an object or an array");
  }
  // The "request." prefix is given to the new arguments, and the command name is carried over from
  // the outer ones.
  return commands::CommandArgs(args.command(), record, "request.");
}

// Turns a JSON list of numbers into bytes. One bad item refuses the whole chunk, so nothing is
// written from a partly valid list; an empty list is accepted.
Result<std::vector<std::uint8_t>> read_chunk(const commands::CommandArgs& request) {
  const Json& record = request.json();
  if (!record.contains("chunk")) {
    return request.error("chunk", commands::kMissingKeyProblem);
  }
  const Json& chunk = record.at("chunk");
  if (!chunk.is_array()) {
    return request.error("chunk", kNotByteListProblem);
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(chunk.size());
  for (const Json& item : chunk) {
    // The range is tested on the 64-bit value before the cast, since narrowing would quietly turn
    // 256 into 0.
    if (!item.is_number_integer() || item.get<std::int64_t>() < 0 ||
        item.get<std::int64_t>() > 255) {
      return request.error("chunk", kNotByteListProblem);
    }
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
  }
  return bytes;
}

Json artifact_json(const BootstrapArtifact& artifact) {
  // An absent section or rule is sent as null, so both keys are present in every step.
  const auto text_or_null = [](const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
  };
  return Json{{"download_id", artifact.download_id}, {"label", artifact.label},
              {"url", artifact.url},                 {"kind", artifact.kind},
              {"section", text_or_null(artifact.section)},
              {"zip_rule", text_or_null(artifact.zip_rule)}};
}

// The total is 1 and not 0, as in the one-pass set-up, though there are no steps.
BootstrapPlan nothing_to_download() { return BootstrapPlan{"none", 1, {}}; }

std::string chosen_catalog_text(std::string_view built_in,
                                const std::optional<std::string>& remote_text) {
  const std::string remote = remote_text.value_or(std::string());
  // Missing and blank remote texts are treated alike: both are passed on as not usable. Prepare
  // calls this twice with the same input, once for the plan and once for the session's catalog.
  return choose_catalog_text(built_in, remote, remote_text && !text::is_blank(remote));
}

}  // namespace

Json to_json(const BootstrapPlan& plan) {
  Json steps = Json::array();
  for (const BootstrapArtifact& artifact : plan.steps) {
    steps.push_back(artifact_json(artifact));
  }
  return Json{{"mode", plan.mode}, {"progress_total", plan.progress_total}, {"steps", steps}};
}

// The id becomes a file name in the tools folder, so dots and path separators are refused:
// "tool_12" passes, "../x" and "a.b" do not. Length is 1 to 64 characters.
bool is_safe_download_id(std::string_view download_id) {
  if (download_id.empty() || download_id.size() > 64) {
    return false;
  }
  for (const char c : download_id) {
    const bool is_allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!is_allowed) {
      return false;
    }
  }
  return true;
}

// Gives nullopt when the platform has no artifact for the section, which the plan then leaves out.
// The position goes into the download id, so it must differ for each section of one plan.
std::optional<BootstrapArtifact> build_tool_artifact(const runtime::Catalog& catalog,
                                                     std::size_t position,
                                                     std::string_view section) {
  const auto platform_path = runtime::catalog_platform_path(catalog, section);
  if (!platform_path || text::ascii_iequals(*platform_path, "false")) {
    return std::nullopt;
  }
  const auto zip_key = runtime::catalog_platform_zip(catalog, section).zip_key;
  return BootstrapArtifact{
      .download_id = "tool_" + std::to_string(position),
      .label = "Download " + std::string(section),
      .url = downloads_base() + "/" + *platform_path,
      .kind = "tool",
      .section = std::string(section),
      .zip_rule = runtime::catalog_lookup(catalog, section, zip_key),
  };
}

// Works out the steps without opening a session. A section is kept when its helper needs a
// download, judged from the chosen catalog, the installed versions and the fresh probes.
Result<BootstrapPlan> build_bootstrap_plan(std::string_view built_in_catalog_text,
                                           const std::optional<std::string>& remote_text,
                                           const fs::path& tools_dir,
                                           std::string_view installed_versions_text) {
  const runtime::Catalog catalog =
      runtime::parse_catalog_ini(chosen_catalog_text(built_in_catalog_text, remote_text));
  probe_helpers_afresh(catalog);
  const runtime::Catalog installed = runtime::parse_catalog_ini(installed_versions_text);

  std::vector<std::string> kept;
  for (const std::string& section : runtime::list_tool_sections(catalog)) {
    if (helper_needs_download(tools_dir, catalog, installed, section, probe_accepted(section))) {
      // One refused entry fails the whole plan, before the caller is given anything to download.
      if (auto refusal = unsafe_install_entry_text(catalog, section)) {
        return make_error(*refusal);
      }
      kept.push_back(section);
    }
  }
  if (kept.empty()) {
    return nothing_to_download();
  }
  // The total counts kept sections, not steps: three kept sections give 10003 even if one of them
  // has no artifact for this platform.
  BootstrapPlan plan{"incremental", static_cast<std::uint32_t>(10000 + kept.size()), {}};
  for (size_t i = 0; i < kept.size(); ++i) {
    // Ids use the position in the kept list, so a section without an artifact leaves a gap: tool_0
    // may be followed by tool_2.
    if (auto artifact = build_tool_artifact(catalog, i, kept[i])) {
      plan.steps.push_back(std::move(*artifact));
    }
  }
  return plan;
}

// Reads the request first, so a malformed one is an error even when downloads are switched off.
// The session is stored last, so a failure on the way leaves an earlier session as it was.
Result<Json> prepare_bootstrap_plan_command(const commands::CommandContext& context,
                                            const commands::CommandArgs& args) {
  Result<commands::CommandArgs> request = read_request(args, {"remote_catalog_text"});
  if (!request) {
    return std::move(request).take_error();
  }
  Result<std::optional<std::string>> remote_text = request->optional_text("remote_catalog_text");
  if (!remote_text) {
    return std::move(remote_text).take_error();
  }
  // Returns before a session is made. A finalize that finds no session answers ok, so the caller
  // can run the same sequence here.
  if (platform::skip_tools_download()) {
    return to_json(nothing_to_download());
  }
  Result<SetupWriterGuard> guard = acquire_setup_writer();
  if (!guard) {
    return std::move(guard).take_error();
  }
  const fs::path tools_dir = runtime::downloaded_tools_dir();
  std::error_code error;
  fs::create_directories(tools_dir, error);
  if (error || !fs::is_directory(tools_dir)) {
    return make_error(kToolsFolderFailureText);
  }
  const std::string installed_text =
      runtime::installed_versions_text(tools_dir);
  Result<BootstrapPlan> plan = build_bootstrap_plan(runtime::bundled_catalog_text(), *remote_text,
                                                    tools_dir, installed_text);
  if (!plan) {
    return std::move(plan).take_error();
  }
  // Parsed again because the plan does not carry its catalog. Both come from the same texts, so
  // the session's entries match the plan.
  runtime::Catalog catalog =
      runtime::parse_catalog_ini(chosen_catalog_text(runtime::bundled_catalog_text(), *remote_text));

  SessionStore& store = session_store();
  {
    std::lock_guard lock(store.mutex);
    // Replaces an earlier session along with its download list, so ids begun under the old plan
    // are unknown until begun again. A session is stored for an empty plan too, which lets
    // finalize write the record.
    store.session = BootstrapSession{.tools_dir = tools_dir,
                                     .downloads = {},
                                     .catalog = std::move(catalog),
                                     .installed_sections = {},
                                     .generation = store.next_generation++};
  }
  return to_json(*plan);
}

// Starts or restarts one download. Beginning an id again empties its part file, so the caller must
// then send the bytes from the first one.
Result<Json> begin_bootstrap_download_command(const commands::CommandContext& context,
                                              const commands::CommandArgs& args) {
  Result<std::string> download_id = args.text("downloadId");
  if (!download_id) {
    return std::move(download_id).take_error();
  }
  Result<SetupWriterGuard> guard = acquire_setup_writer();
  if (!guard) {
    return std::move(guard).take_error();
  }
  SessionStore& store = session_store();
  std::lock_guard lock(store.mutex);
  Result<BootstrapSession*> session = prepared_session(store);
  if (!session) {
    return std::move(session).take_error();
  }
  // Must pass before the id is joined to the folder path below.
  if (!is_safe_download_id(*download_id)) {
    return make_error("The download id '" + *download_id + "' is not valid.");
  }
  const fs::path part = (*session)->tools_dir / (*download_id + ".part");
  std::error_code error;
  fs::create_directories(part.parent_path(), error);
  if (error) {
    return make_error(platform::system_error_text(error.value()));
  }
  // A fresh file, never one reached through a link left in the folder.
  fs::remove(part, error);
  Result<void> created = platform::write_private_file(part, "");
  if (!created) {
    return std::move(created).take_error();
  }
  (*session)->downloads[*download_id] = part;
  return Json(text::path_to_text(part));
}

// Adds one chunk at the end of a part file. Chunks carry no offset, so the caller must send them
// in order and one at a time; a call that finds the writer busy is refused and adds nothing.
Result<Json> append_bootstrap_download_command(const commands::CommandContext& context,
                                               const commands::CommandArgs& args) {
  Result<commands::CommandArgs> request = read_request(args, {"download_id", "chunk"});
  if (!request) {
    return std::move(request).take_error();
  }
  Result<std::string> download_id = request->text("download_id");
  if (!download_id) {
    return std::move(download_id).take_error();
  }
  Result<std::vector<std::uint8_t>> chunk = read_chunk(*request);
  if (!chunk) {
    return std::move(chunk).take_error();
  }
  Result<SetupWriterGuard> guard = acquire_setup_writer();
  if (!guard) {
    return std::move(guard).take_error();
  }
  SessionStore& store = session_store();
  std::lock_guard lock(store.mutex);
  Result<fs::path> part = session_part_file(store, *download_id);
  if (!part) {
    return std::move(part).take_error();
  }
  const platform::FileStatus status = platform::status_not_following(*part);
  // Nothing could be examined at the path, so the error number from the status call is reported.
  if (status.kind == platform::FileKind::none) {
    return make_error(platform::system_error_text(status.error_number));
  }
  // A link is not followed, and a folder or other special file is refused with the same error
  // text.
  if (status.kind != platform::FileKind::regular) {
    return make_error(platform::system_error_text(ELOOP));
  }
  // Opening for both reading and writing keeps the existing bytes and fails if the file is
  // missing; out alone would empty it at each chunk.
  std::fstream file(*part, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) {
    return make_error(platform::system_error_text(errno));
  }
  file.seekp(0, std::ios::end);
  file.write(reinterpret_cast<const char*>(chunk->data()),
             static_cast<std::streamsize>(chunk->size()));
  // Pushes the buffered bytes out now, so a full disk shows in the test below. Left to the
  // destructor, that failure would go unseen.
  file.flush();
  if (!file) {
    return make_error(platform::system_error_text(errno));
  }
  return Json(nullptr);
}

namespace {

// The fields of an install request after type checks. The meaning of kind and section is checked
// later, by the install command.
struct InstallArtifactRequest {
  std::string download_id;
  std::string kind;
  std::optional<std::string> section;
  std::optional<std::string> zip_rule;
};

Result<InstallArtifactRequest> read_install_artifact_request(const commands::CommandArgs& args) {
  Result<commands::CommandArgs> request =
      read_request(args, {"download_id", "kind", "section", "zip_rule"});
  if (!request) {
    return std::move(request).take_error();
  }
  Result<std::string> download_id = request->text("download_id");
  if (!download_id) {
    return std::move(download_id).take_error();
  }
  Result<std::string> kind = request->text("kind");
  if (!kind) {
    return std::move(kind).take_error();
  }
  Result<std::optional<std::string>> section = request->optional_text("section");
  if (!section) {
    return std::move(section).take_error();
  }
  Result<std::optional<std::string>> zip_rule = request->optional_text("zip_rule");
  if (!zip_rule) {
    return std::move(zip_rule).take_error();
  }
  return InstallArtifactRequest{.download_id = std::move(*download_id),
                                .kind = std::move(*kind),
                                .section = std::move(*section),
                                .zip_rule = std::move(*zip_rule)};
}

// What an install reads of the session, taken under its lock.
struct InstallSessionFacts {
  fs::path part;
  fs::path tools_dir;
  runtime::Catalog catalog;
  std::uint64_t generation = 0;
};

Result<InstallSessionFacts> install_session_facts(SessionStore& store,
                                                  const std::string& download_id) {
  // One lock covers the lookup and the copies. The lookup fails without a session, so reading
  // store.session below it is valid.
  std::lock_guard lock(store.mutex);
  Result<fs::path> found = session_part_file(store, download_id);
  if (!found) {
    return std::move(found).take_error();
  }
  return InstallSessionFacts{.part = std::move(*found),
                             .tools_dir = store.session->tools_dir,
                             .catalog = store.session->catalog,
                             .generation = store.session->generation};
}

// The unpack rule of a tool section the catalog lists: the one given, else the catalog's.
Result<std::optional<std::string>> tool_unpack_rule(const runtime::Catalog& catalog,
                                                   const std::string& section_name,
                                                   const std::optional<std::string>& zip_rule) {
  const auto sections = runtime::list_tool_sections(catalog);
  // The section must be well formed and also listed in the session's catalog; the caller cannot
  // name one of its own.
  if (!is_safe_tool_section(section_name) ||
      std::find(sections.begin(), sections.end(), section_name) == sections.end()) {
    return make_error("Unknown tool section '" + section_name + "'.");
  }
  std::optional<std::string> zip_text = zip_rule;
  // A rule in the request wins over the catalog's. Whichever is used goes through the same check
  // below, and having no rule at all is passed on as none.
  if (!zip_text) {
    const auto zip_key = runtime::catalog_platform_zip(catalog, section_name).zip_key;
    zip_text = runtime::catalog_lookup(catalog, section_name, zip_key);
  }
  if (zip_text && !is_safe_zip_text(*zip_text)) {
    return make_error(unsafe_zip_text(*zip_text, section_name.substr(5)));
  }
  return zip_text;
}

// Only the file begin created: a link left in its place is not followed.
Result<std::string> read_downloaded_part(const fs::path& part) {
  platform::FileRead read;
  const platform::FileStatus status = platform::status_not_following(part);
  if (status.kind == platform::FileKind::regular) {
    read = platform::read_whole_file(part);
  } else {
    read.error_text = platform::system_error_text(
        status.kind == platform::FileKind::none ? status.error_number : ELOOP);
  }
  // Both the refusal above and a failed read end here, so the caller gets one kind of message with
  // the reason in brackets.
  if (!read.contents) {
    return make_error(
        setup_failure("Could not read the downloaded file (" + read.error_text + ").").message);
  }
  return std::move(*read.contents);
}

}  // namespace

// Unpacks one finished part file. The session and download id are checked first, then the kind,
// the section and its rule, and the tools folder is changed last, so a bad request leaves it
// alone.
Result<Json> install_bootstrap_artifact_command(const commands::CommandContext& context,
                                                const commands::CommandArgs& args) {
  Result<InstallArtifactRequest> request = read_install_artifact_request(args);
  if (!request) {
    return std::move(request).take_error();
  }
  Result<SetupWriterGuard> guard = acquire_setup_writer();
  if (!guard) {
    return std::move(guard).take_error();
  }
  SessionStore& store = session_store();
  Result<InstallSessionFacts> facts = install_session_facts(store, request->download_id);
  if (!facts) {
    return std::move(facts).take_error();
  }
  if (request->kind != "tool") {
    return make_error("Unknown artifact kind '" + request->kind + "'.");
  }
  if (!request->section) {
    return make_error("Missing tool section.");
  }
  const std::string& section_name = *request->section;
  Result<std::optional<std::string>> zip_text =
      tool_unpack_rule(facts->catalog, section_name, request->zip_rule);
  if (!zip_text) {
    return std::move(zip_text).take_error();
  }
  Result<std::string> contents = read_downloaded_part(facts->part);
  if (!contents) {
    return std::move(contents).take_error();
  }
  // A view of the string's bytes without a copy; contents must outlive the install call.
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(contents->data()), contents->size());
  Result<void> installed = install_helper_artifact(facts->tools_dir, section_name, bytes, *zip_text);
  if (!installed) {
    return make_error(setup_failure(installed.error()).message);
  }
  std::lock_guard lock(store.mutex);
  // The mutex was free during the unpacking, so the session is looked up again. The section is
  // noted only if the session is still the one the facts came from.
  if (store.session && store.session->generation == facts->generation) {
    store.session->installed_sections.insert(section_name);
  }
  return Json(nullptr);
}

// Ends the session and records the versions. Failures here, a busy writer included, are results
// with ok false and not command errors.
Result<Json> finalize_bootstrap_command(const commands::CommandContext& context,
                                        const commands::CommandArgs& args) {
  Result<SetupWriterGuard> guard = acquire_setup_writer();
  if (!guard) {
    return to_json(BootstrapResult{false, guard.error()});
  }
  SessionStore& store = session_store();
  std::lock_guard lock(store.mutex);
  // No session means nothing was prepared or it was already finalized; either way there is nothing
  // to record.
  if (!store.session) {
    return to_json(BootstrapResult{true, ""});
  }
  BootstrapSession session = std::move(*store.session);
  // Moving out of an optional leaves it engaged, so the reset is needed to end the session. It
  // comes before the write, so the session is over even if recording fails.
  store.session.reset();
  // The earlier record is read before the write below and passed along with the sections this
  // session installed.
  const PreviousRecord keep{
      .previous = runtime::parse_catalog_ini(
          runtime::installed_versions_text(session.tools_dir)),
      .installed_sections = session.installed_sections,
  };
  if (!write_installed_versions(session.tools_dir, session.catalog, &keep)) {
    return to_json(BootstrapResult{false, std::string(kSetupFailedText)});
  }
  return to_json(BootstrapResult{true, ""});
}

}  // namespace corvanthel::bootstrap
