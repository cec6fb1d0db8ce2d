// The page's bridge: calls from the page script (commands and shell operations) handed to the
// page host's call router, answers and events sent back as scripts. No GTK here: the window glue
// supplies a BridgeHost and ShellServices.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/command_table.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "page_host/bridge_token.hpp"
#include "page_host/call_router.hpp"
#include "page_host/dialog_options.hpp"
#include "page_host/event_batches.hpp"
#include "page_host/page_operations.hpp"
#include "page_host/permissions.hpp"

namespace corvanthel::shell {

using namespace corvanthel::page_host;

// What the window glue offers the bridge.
class BridgeHost {
 public:
  virtual ~BridgeHost() = default;
  // Main thread: runs a script in the page's top frame.
  virtual void run_script(const std::string& script) = 0;
  // Any thread: runs the task on the main thread, tasks in the order posted.
  virtual void post_to_main(std::function<void()> task) = 0;
  // Any thread: runs the task on the main thread once the delay has passed.
  virtual void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual void log_warning(std::string_view text) = 0;
  // Any thread: a line for developers (answered commands), shown on request.
  virtual void log_debug(std::string_view text) = 0;
};

// Native dialogs and the system opener, the window's backend of the page operations; called on
// the main thread only.
using ShellServices = page_host::PageBackend;

struct BridgeSetup {
  std::string window_label = "main";
  PermissionSet permissions;
  std::string token;  // known only to the bridge script of the top frame
  CommandHandler handler;
  SerialRunner run_serial;
  commands::CommandContext context;
  std::function<ScopeFolders()> scope_folders = current_scope_folders;
  std::chrono::milliseconds event_frame = kEventFrame;  // how long "job-progress" is held at most
};

// The name of the script message handler the bridge script posts to.
inline constexpr std::string_view kMessageHandlerName = "corvanthel";
// The event a file drop on the window becomes; payload {"paths": [...]}.
inline constexpr std::string_view kFileDropEvent = "file-drop";

class Bridge {
 public:
  Bridge(BridgeHost& host, ShellServices& services, BridgeSetup setup);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // The script injected at document start into the top frame.
  std::string page_script() const;

  // Main thread: one message posted by the page; `page_uri` is the top frame's address.
  void receive(std::string_view message, std::string_view page_uri);

  // Any thread: an event for the page, delivered in call order to its listeners. The first
  // "job-progress" of a quiet frame goes at once; the later ones of its frame are held until it
  // ends and go in one script. Any other event, and any answer, first sends what is held; any
  // other event also ends the frame (page_host/event_batches.hpp).
  void emit(std::string_view event, const Json& payload);
  // emit with the payload as the text Json::dump writes for it.
  void emit_text(std::string_view event, std::string payload_text);

  // Main thread: the paths of files dropped on the window.
  void deliver_drop(const std::vector<std::string>& paths);

  // Main thread: a new document starts loading; the old one's listeners are gone with it.
  void forget_page() { listeners_.clear(); }

 private:
  // The routes of setup_, with the listeners as the bridge's own operations.
  CallRoutes own_routes();
  void run_command(int64_t id, std::string name, Json args);
  void run_shell_operation(int64_t id, const std::string& name, const Json& args);
  void listen(const Json& args, const PageAnswerFn& answer);
  void unlisten(const Json& args, const PageAnswerFn& answer);
  void deliver(const std::string& event, const std::string& payload_text);
  void deliver_batch(const std::vector<std::string>& payload_texts);
  Json listener_ids(std::string_view event) const;
  // Main thread: the end of frame `frame`; the frame goes on while it has progress to hand on.
  void end_frame(uint64_t frame);
  // Under outgoing_mutex_: posts the held events, so whatever is posted next comes after them.
  void post_held();
  void settle(int64_t id, const Result<Json>& answer);
  void settle_later(int64_t id, Result<Json> answer);

  BridgeHost& host_;
  ShellServices& services_;
  BridgeSetup setup_;
  CallRouter router_;
  std::map<int64_t, std::string> listeners_;  // listener id -> event name; main thread only
  int64_t next_listener_id_ = 1;

  std::mutex outgoing_mutex_;  // one order for posted events and answers; guards the three below
  std::vector<std::string> held_progress_;  // the payloads' texts
  bool is_frame_pending_ = false;
  uint64_t frame_number_ = 0;  // the frame a timer belongs to; an older timer ends nothing
};

// Builds the script that settles call `id` in the page.
std::string settle_script(int64_t id, const Result<Json>& answer);

// Paths from a drop's URI list ("file:///..." lines); other URIs are skipped.
std::vector<std::string> dropped_paths(const std::vector<std::string>& uris);

}  // namespace corvanthel::shell
