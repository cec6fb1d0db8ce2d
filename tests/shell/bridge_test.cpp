// The bridge without a window: routing, refusals, answers and events as scripts, and the page
// script itself run under node against a stand-in for the web view.
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "core/app/app_info.hpp"
#include "core/app/command_table.hpp"
#include "core/commands/command_args.hpp"
#include "kit/test_kit.hpp"
#include "page_host/command_thread.hpp"

namespace corvanthel::shell {
namespace {

namespace fs = std::filesystem;

// call() sends this address and token unless a test passes others, and make_bridge gives the
// bridge the same token, so a plain call speaks as the bridge's own page.
// IgnoresCallersOutsideTheOwnTopPage is the test that varies them.
constexpr const char* kPage = "corvanthel://localhost/index.html";
constexpr const char* kToken = "t0ken";

// Records scripts; posted tasks wait until the test drains them, like the GTK main loop, and
// delayed ones until the test ends the frame.
class RecordingHost final : public BridgeHost {
 public:
  // scripts is written without the mutex, unlike the two queues, so the bridge must call this only
  // on the test's own thread; emitter and command threads may do no more than post.
  void run_script(const std::string& script) override { scripts.push_back(script); }
  // Locked because emit() is also called from emitter threads and from the command thread, which
  // may post while the test's thread works on the queue.
  void post_to_main(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  // The delay is noted but never waited for: time passes only when the test calls end_frame().
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    delays.push_back(delay);
    delayed_.push_back(std::move(task));
  }
  void log_warning(std::string_view text) override { warnings.emplace_back(text); }
  void log_debug(std::string_view) override {}

  // Takes one task at a time until the queue is empty, so tasks posted by a running task are run
  // in the same call, after those already waiting.
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) {
          return;
        }
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      // Called after the lock is released, because the task may post again and the mutex is not
      // recursive: holding it here would deadlock.
      task();
    }
  }

  // Runs the delayed tasks due so far (their time has come), then drains.
  void end_frame() {
    // The waiting tasks are swapped out before any runs, so a frame that asks for a further frame
    // lands in the emptied queue and waits for the next end_frame(). Every waiting task counts as
    // due, whatever delay it asked for.
    std::deque<std::function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      due.swap(delayed_);
    }
    // Delayed tasks run ahead of anything still in posted_, which drain() takes only afterwards.
    // AFrameEndingBeforeTheQueueRunsKeepsTheOrder depends on this order.
    for (auto& task : due) {
      task();
    }
    drain();
  }

  size_t delayed_count() {
    std::lock_guard lock(mutex_);
    return delayed_.size();
  }

  std::vector<std::string> scripts;
  std::vector<std::string> warnings;
  // Grows with each request and is not emptied by end_frame(), so a test comparing the whole list
  // checks every frame asked for since the fixture was made.
  std::vector<std::chrono::milliseconds> delays;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::deque<std::function<void()>> delayed_;
};

// Each dialog calls done before it returns, so a test needs no second step to close it. What
// reaches these methods is recorded, which lets a test prove that a refused call never got this
// far.
class RecordingServices final : public ShellServices {
 public:
  void show_open_dialog(const OpenDialogOptions& options,
                        std::function<void(std::vector<std::string>)> done) override {
    open_options.push_back(options);
    done(chosen);
  }
  void show_save_dialog(const SaveDialogOptions&,
                        std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void show_message_dialog(const MessageDialogOptions& options,
                           std::function<void(bool)> done) override {
    messages.push_back(options);
    done(true);
  }
  Result<void> open_path(const OpenTarget& target) override {
    // The resolved path is kept, not the text the page sent, so expectations are built with
    // fs::canonical.
    opened_paths.push_back(target.canonical_path);
    return ok_result();
  }
  Result<void> open_url(const std::string& url) override {
    opened_urls.push_back(url);
    return ok_result();
  }

  // What the next open dialogs hand back; an empty list plays the user cancelling.
  std::vector<std::string> chosen;
  std::vector<OpenDialogOptions> open_options;
  std::vector<MessageDialogOptions> messages;
  std::vector<fs::path> opened_paths;
  std::vector<std::string> opened_urls;
};

// One parsed settle script. value holds the command's result when is_ok is true and the error text
// when it is false. The defaults are what answer() returns when nothing could be read.
struct Settled {
  int64_t id = 0;
  bool is_ok = false;
  Json value;
};

// A delivery script: the listener ids and the payloads it hands them, in order.
struct Delivered {
  Json ids;
  std::vector<Json> payloads;
  bool is_batch = false;
};

// Tells the two delivery forms apart and returns nullopt for any other script, settle scripts
// included. The whole script has to match. For example deliverEach([1,2], [{"n":2},{"n":3}]) gives
// ids [1,2], two payloads and is_batch true, while deliver([1], {"n":2}) gives one payload and
// is_batch false.
std::optional<Delivered> parse_deliver(const std::string& script) {
  // The id list is matched lazily, so it stops at the first "], " and brackets inside the payload
  // stay in the payload; the payload runs greedily to the closing ");" at the end.
  static const std::regex one(R"(^window\.__CORVANTHEL_BRIDGE__\.deliver\((\[.*?\]), (.*)\);$)");
  static const std::regex each(R"(^window\.__CORVANTHEL_BRIDGE__\.deliverEach\((\[.*?\]), (\[.*\])\);$)");
  std::smatch match;
  if (std::regex_match(script, match, one)) {
    return Delivered{.ids = Json::parse(match[1].str()), .payloads = {Json::parse(match[2].str())}};
  }
  if (std::regex_match(script, match, each)) {
    const Json payloads = Json::parse(match[2].str());
    return Delivered{.ids = Json::parse(match[1].str()),
                     .payloads = std::vector<Json>(payloads.begin(), payloads.end()),
                     .is_batch = true};
  }
  return std::nullopt;
}

// A handler that counts the commands reaching it and answers each with null.
CommandHandler counting_handler(int& handled) {
  // Holds the caller's counter by reference, so the int has to outlive the bridge's use of the
  // handler; the tests declare it before make_bridge.
  return [&handled](const commands::CommandContext&, std::string_view, const Json&,
                    commands::AnswerFn answer) {
    ++handled;
    answer(Json(nullptr));
    return true;
  };
}

// The value is everything between the second comma and the final ");", parsed as JSON, so commas
// and brackets inside it do no harm. Anything but a settle script yields nullopt.
std::optional<Settled> parse_settle(const std::string& script) {
  static const std::regex form(R"(^window\.__CORVANTHEL_BRIDGE__\.settle\((\d+), (true|false), (.*)\);$)");
  std::smatch match;
  if (!std::regex_match(script, match, form)) {
    return std::nullopt;
  }
  return Settled{.id = std::stoll(match[1].str()), .is_ok = match[2].str() == "true",
                 .value = Json::parse(match[3].str())};
}

class BridgeFixture : public ::testing::Test {
 protected:
  // May be called again within a test: the new bridge replaces the old one and starts without its
  // listeners, while host_ and services_ keep what they recorded before.
  void make_bridge(CommandHandler handler = app::dispatch_command,
                   std::string window_label = "main") {
    BridgeSetup setup;
    setup.window_label = std::move(window_label);
    setup.permissions = default_permission_set();
    setup.token = kToken;
    setup.handler = std::move(handler);
    // Runs the work at once on the calling thread, so the handler has been entered and left by the
    // time receive() returns. The test of command order puts a real thread here instead.
    setup.run_serial = [](std::function<void()> work) { work(); };
    setup.context = commands::CommandContext{.app = &events_, .state = nullptr};
    // Home is the only folder given, so any other path in the sandbox lies outside the scopes
    // unless something else allows it.
    setup.scope_folders = [this] {
      return ScopeFolders{.home = sandbox_.home(), .desktop = std::nullopt,
                          .documents = std::nullopt, .downloads = std::nullopt,
                          .temp = std::nullopt};
    };
    bridge_ = std::make_unique<Bridge>(host_, services_, std::move(setup));
  }

  // Builds the message from the same five fields the page script posts. The sender's address
  // travels beside the message, not in it, so a test can pair a right token with a wrong page and
  // the reverse.
  void call(int64_t id, std::string_view kind, std::string_view name, Json args = Json::object(),
            std::string_view page = kPage, std::string_view token = kToken) {
    Json message = {{"token", token}, {"id", id}, {"kind", kind}, {"name", name}, {"args", args}};
    bridge_->receive(message.dump(), page);
  }

  // Drains the main thread and answers the one settled call.
  Settled answer() {
    host_.drain();
    // Exactly one script may be waiting, so a test that also expects events has to read or clear
    // them before calling this. When none came, the failure is recorded here and the default
    // Settled lets the test go on.
    EXPECT_EQ(host_.scripts.size(), 1u);
    if (host_.scripts.empty()) {
      return {};
    }
    auto settled = parse_settle(host_.scripts.back());
    // Emptied so that the next answer() counts only its own call's script.
    host_.scripts.clear();
    EXPECT_TRUE(settled.has_value());
    return settled.value_or(Settled{});
  }

  // The order matters: members are destroyed from the last to the first, so bridge_ goes while the
  // host, the services, the events handle and the sandbox that its setup refers to still exist.
  testing::SandboxedApp sandbox_;
  testing::RecordingAppHandle events_;
  RecordingHost host_;
  RecordingServices services_;
  std::unique_ptr<Bridge> bridge_;
};

TEST_F(BridgeFixture, AnswersCommandsThroughTheDispatcher) {
  fs::create_directories(sandbox_.home());
  make_bridge();

  call(7, "invoke", "get_app_info");
  Settled info = answer();
  EXPECT_EQ(info.id, 7);
  ASSERT_TRUE(info.is_ok);
  EXPECT_EQ(info.value["name"], "Corvanthel");
  EXPECT_EQ(info.value["version"], app::kAppVersion);

  call(8, "invoke", "no_such_command");
  Settled unknown = answer();
  EXPECT_FALSE(unknown.is_ok);
  EXPECT_EQ(unknown.value, commands::unknown_command_text("no_such_command"));

  // values is a number where preferences are expected. Only the form of the refusal is checked, a
  // text that is not empty, so its wording may change without breaking this test.
  call(9, "invoke", "save_preferences", Json{{"values", 5}});
  Settled malformed = answer();
  EXPECT_FALSE(malformed.is_ok);
  EXPECT_TRUE(malformed.value.is_string());
  EXPECT_FALSE(malformed.value.get<std::string>().empty());
}

TEST_F(BridgeFixture, ArgumentsNestedTooDeeplyAreRefusedBeforeAnyValueIsBuilt) {
  int handled = 0;
  make_bridge(counting_handler(handled));
  // Put together as text, because dumping a Json value a million levels deep would itself recurse
  // that deep. With levels = 2 the arguments read {"deep":[[]]}.
  const auto message = [](int64_t id, std::size_t levels) {
    return R"({"token":")" + std::string(kToken) + R"(","id":)" + std::to_string(id) +
           R"(,"kind":"invoke","name":"run_cli","args":{"deep":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}}";
  };
  struct Case {
    std::size_t argument_levels;  // the args object included
    bool is_refused;
  };
  // The limit is 64 levels, so the cases sit on both sides of it, and the last one is deep enough
  // to hurt a parser that recurses before it counts.
  const Case cases[] = {{64, false}, {65, true}, {1'000'000, true}};
  int64_t id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument_levels);
    handled = 0;
    // One less than the case's number, since the args object is a level itself: 63 brackets inside
    // it make 64 levels and pass, 64 brackets make 65 and are refused.
    bridge_->receive(message(++id, c.argument_levels - 1), kPage);
    const Settled settled = answer();
    // A refused call still gets its answer under its own id, so the page's promise is rejected and
    // does not hang.
    EXPECT_EQ(settled.id, id);
    EXPECT_EQ(settled.is_ok, !c.is_refused);
    EXPECT_EQ(handled, c.is_refused ? 0 : 1);
    if (c.is_refused) {
      EXPECT_EQ(settled.value, "The command's arguments are nested too deeply.");
    }
  }
}

// These callers get no answer at all, not even a refusal, and leave one warning each. That sets
// them apart from the malformed calls of the own page in the next test, which are answered.
TEST_F(BridgeFixture, IgnoresCallersOutsideTheOwnTopPage) {
  make_bridge();
  struct Case {
    const char* name;
    std::string message;
    const char* page;
  };
  const auto message = [](std::string_view token) {
    return Json{{"token", token}, {"id", 1}, {"kind", "invoke"}, {"name", "get_app_info"},
                {"args", Json::object()}}
        .dump();
  };
  // Each message fails on one point. The look-alike origin begins with the same characters as the
  // real one, so comparing only a prefix would let it in.
  const Case cases[] = {
      {"wrong token", message("guess"), kPage},
      {"no token", Json{{"id", 1}, {"kind", "invoke"}, {"name", "get_app_info"}}.dump(), kPage},
      {"foreign page", message(kToken), "https://example.com/"},
      {"look-alike origin", message(kToken), "corvanthel://localhost.example/"},
      {"not JSON", "{", kPage},
      {"no id", Json{{"token", kToken}, {"kind", "invoke"}, {"name", "x"}}.dump(), kPage},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    host_.warnings.clear();
    bridge_->receive(item.message, item.page);
    host_.drain();
    EXPECT_TRUE(host_.scripts.empty());
    EXPECT_EQ(host_.warnings.size(), 1u);
  }
}

// A call from the own page that the page host's call reader refuses is answered with its text,
// the handler never reached.
TEST_F(BridgeFixture, ACallThatCannotBeReadIsAnsweredWithTheReadersText) {
  int handled = 0;
  make_bridge(counting_handler(handled));
  struct Case {
    const char* name;
    Json message;
    const char* expected;
  };
  // Adds the right token and an id to each case, so the call passes the caller check and only the
  // remaining fields can be the reason for the refusal.
  const auto message = [](Json fields) {
    fields["token"] = kToken;
    fields["id"] = 4;
    return fields;
  };
  const Case cases[] = {
      {"arguments that are a list",
       message({{"kind", "invoke"}, {"name", "get_app_info"}, {"args", Json::array({1})}}),
       "A call needs a kind, a name and an argument object."},
      {"no name", message({{"kind", "invoke"}}),
       "A call needs a kind, a name and an argument object."},
      {"another kind", message({{"kind", "eval"}, {"name", "x"}}),
       "A call's kind is \"invoke\" or \"shell\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_->receive(c.message.dump(), kPage);
    const Settled settled = answer();
    EXPECT_EQ(settled.id, 4);
    EXPECT_FALSE(settled.is_ok);
    EXPECT_EQ(settled.value, c.expected);
  }
  // Counted over all three cases, as handled is never reset in the loop.
  EXPECT_EQ(handled, 0);
}

TEST_F(BridgeFixture, RefusesUngrantedOperationsAndOtherWindows) {
  make_bridge();
  call(1, "shell", "window.set_size", Json{{"width", 10}});
  Settled refused = answer();
  EXPECT_FALSE(refused.is_ok);
  EXPECT_EQ(refused.value, "The shell operation 'window.set_size' is not allowed for this page.");

  // dialog.open and get_app_info both work for the "main" window in other tests, so the label is
  // the only thing that can turn them down here.
  make_bridge(app::dispatch_command, "second");
  call(2, "shell", "dialog.open");
  EXPECT_FALSE(answer().is_ok);
  call(3, "invoke", "get_app_info");
  EXPECT_FALSE(answer().is_ok);
  // The refusal came before the dialog: the service saw no options from the second window.
  EXPECT_TRUE(services_.open_options.empty());
}

TEST_F(BridgeFixture, OpenerChecksScopesBeforeTheSystemSeesAnything) {
  fs::create_directories(sandbox_.home() / "out");
  // The file exists, so opening it is refused for where it lies and not because it is missing.
  testing::write_file(sandbox_.root() / "elsewhere.txt", "x");
  make_bridge();

  call(1, "shell", "opener.open_path", Json{{"path", (sandbox_.home() / "out").string()}});
  EXPECT_TRUE(answer().is_ok);
  call(2, "shell", "opener.open_path", Json{{"path", (sandbox_.root() / "elsewhere.txt").string()}});
  EXPECT_FALSE(answer().is_ok);
  call(3, "shell", "opener.open_url", Json{{"url", "https://example.com/installer"}});
  EXPECT_TRUE(answer().is_ok);
  // Same host and path as the address allowed just before, so only the scheme makes the
  // difference.
  call(4, "shell", "opener.open_url", Json{{"url", "ftp://example.com/installer"}});
  Settled ftp = answer();
  EXPECT_FALSE(ftp.is_ok);
  EXPECT_EQ(ftp.value, "Opening the address 'ftp://example.com/installer' is not allowed.");

  // Both lists hold just the allowed call, which shows that the refused path and address never
  // reached the services.
  EXPECT_EQ(services_.opened_paths, std::vector<fs::path>{fs::canonical(sandbox_.home() / "out")});
  EXPECT_EQ(services_.opened_urls, std::vector<std::string>{"https://example.com/installer"});
}

TEST_F(BridgeFixture, TheLastJobsFolderAndDroppedFilesOpenOutsideTheScopes) {
  fs::create_directories(sandbox_.root() / "disk/music");
  testing::write_file(sandbox_.root() / "disk/dropped.wav", "RIFF");
  testing::write_file(sandbox_.root() / "disk/other.wav", "RIFF");
  make_bridge();
  // Yields only whether the call was allowed; answer() also clears the scripts, so calls can
  // follow one another.
  const auto open = [&](int64_t id, const fs::path& path) {
    call(id, "shell", "opener.open_path", Json{{"path", path.string()}});
    return answer().is_ok;
  };
  // The control: before any job has ended, this folder is refused, so the later success must come
  // from the event.
  EXPECT_FALSE(open(1, sandbox_.root() / "disk/music"));
  // The bridge reads result.output_root out of the event as it passes through, and from then on
  // accepts that folder. No listener is needed for it.
  bridge_->emit("job-complete", Json{{"tool_id", "audio_convert"},
                                     {"state", "finished"},
                                     {"result", {{"output_root", (sandbox_.root() / "disk/music").string()}}}});
  // A drop admits the dropped file itself, not its folder: other.wav beside it is still refused
  // below. It also leaves the job's folder open, as call 2 comes after it.
  bridge_->deliver_drop({(sandbox_.root() / "disk/dropped.wav").string()});
  host_.drain();
  host_.scripts.clear();
  EXPECT_TRUE(open(2, sandbox_.root() / "disk/music"));
  EXPECT_TRUE(open(3, sandbox_.root() / "disk/dropped.wav"));
  EXPECT_FALSE(open(4, sandbox_.root() / "disk/other.wav"));
  EXPECT_EQ(services_.opened_paths,
            (std::vector<fs::path>{fs::canonical(sandbox_.root() / "disk/music"),
                                   fs::canonical(sandbox_.root() / "disk/dropped.wav")}));
}

TEST_F(BridgeFixture, DialogsGetTheirOptionsAndAnswerInThePagesShape) {
  make_bridge();
  struct Case {
    const char* name;
    Json args;
    std::vector<std::string> chosen;
    Json expected;
  };
  // The answer's shape follows the request: null when cancelled, one string for a single file or
  // folder, and a list when multiple files were asked for.
  const Case cases[] = {
      {"cancelled", Json::object(), {}, nullptr},
      {"one file", Json{{"multiple", false}}, {"/h/a.pdf"}, "/h/a.pdf"},
      {"several files", Json{{"multiple", true}}, {"/h/a.pdf", "/h/b.pdf"},
       Json::array({"/h/a.pdf", "/h/b.pdf"})},
      {"one folder", Json{{"directory", true}}, {"/h/f"}, "/h/f"},
  };
  int64_t id = 0;
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    services_.chosen = item.chosen;
    call(++id, "shell", "dialog.open", item.args);
    Settled settled = answer();
    EXPECT_TRUE(settled.is_ok);
    EXPECT_EQ(settled.value, item.expected);
  }

  // chosen still holds the path from the last case; here only the filters that reached the service
  // are of interest, not the answer.
  call(++id, "shell", "dialog.open",
       Json{{"multiple", true},
            {"filters", Json::array({Json{{"name", "Supported files"},
                                          {"extensions", Json::array({"pdf", "PNG"})}}})}});
  EXPECT_TRUE(answer().is_ok);
  ASSERT_EQ(services_.open_options.back().filters.size(), 1u);
  EXPECT_EQ(services_.open_options.back().filters[0].name, "Supported files");

  // A value of the wrong type is refused with a text naming the option; it is not read as true or
  // replaced by a default.
  call(++id, "shell", "dialog.open", Json{{"multiple", "yes"}});
  Settled bad = answer();
  EXPECT_FALSE(bad.is_ok);
  EXPECT_EQ(bad.value, "The dialog option 'multiple' must be true or false.");

  call(++id, "shell", "dialog.message",
       Json{{"message", "Allow?"}, {"title", "Allow browser sign-in access"}, {"kind", "info"},
            {"okLabel", "OK"}, {"cancelLabel", "Not now"}});
  // The recording service confirms every message dialog, so the page gets true. The page's
  // cancelLabel arrives as cancel_label in the options.
  Settled message = answer();
  EXPECT_EQ(message.value, true);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].title, "Allow browser sign-in access");
  EXPECT_EQ(services_.messages[0].cancel_label, "Not now");
}

// A file dialog opens on a real folder, never on a list where a typed path opens nothing.
TEST(DialogStartFolder, TheLastPicksFolderWhileItIsOneElseHome) {
  // Makes a check under which exactly one path is a folder. The name is copied into the returned
  // function because that function outlives the parameter.
  const auto only = [](std::string folder) {
    return [folder](const std::string& path) { return path == folder; };
  };
  struct Case {
    const char* name;
    std::optional<std::string> last;
    std::function<bool(const std::string&)> is_folder;
    const char* expected;
  };
  // In the third case the last folder fails the check, so home is used. In the fourth the check
  // would even accept the empty path, yet home is expected: an empty folder is turned down on its
  // own account.
  const Case cases[] = {
      {"nothing picked yet", std::nullopt, only("/home/u"), "/home/u"},
      {"the last pick's folder", "/home/u/Music", only("/home/u/Music"), "/home/u/Music"},
      {"a folder gone since", "/home/u/Gone", only("/home/u"), "/home/u"},
      {"an empty pick folder", "", only(""), "/home/u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_host::dialog_start_folder(c.last, c.is_folder, "/home/u"), c.expected);
  }

  struct Pick {
    const char* name;
    std::vector<std::string> paths;
    bool is_directory;
    std::optional<std::string> expected;
  };
  // Only the first path counts, so b/y.pdf plays no part. A picked folder is kept as it is and not
  // replaced by its parent, and for a file at the root the answer is "/" and not an empty text.
  const Pick picks[] = {
      {"cancelled", {}, false, std::nullopt},
      {"files: the first one's folder", {"/home/u/a/x.pdf", "/home/u/b/y.pdf"}, false, "/home/u/a"},
      {"a folder itself", {"/home/u/Videos"}, true, "/home/u/Videos"},
      {"a file at the root", {"/x.pdf"}, false, "/"},
  };
  for (const Pick& p : picks) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(page_host::folder_of_pick(p.paths, p.is_directory), p.expected);
  }
}

// Each letter becomes a bracket pair with both cases, while digits and inner dots stay. A leading
// dot is dropped, or ".MP4" would give two dots. An opening bracket is wrapped as "[[]" so that
// the pattern matches it literally.
TEST(DialogPatterns, MatchExtensionsInAnyCase) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"pdf", "*.[pP][dD][fF]"},
      {".MP4", "*.[mM][pP]4"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"a[b", "*.[aA][[][bB]"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.input);
    EXPECT_EQ(case_insensitive_pattern(item.input), item.expected);
  }
}

TEST_F(BridgeFixture, DeliversEventsToListenersInEmissionOrder) {
  make_bridge();
  bridge_->emit("job-progress", Json{{"n", 0}});  // nobody listens yet
  host_.end_frame();
  EXPECT_TRUE(host_.scripts.empty());

  call(1, "shell", "event.listen", Json{{"event", "job-progress"}});
  // The answer to event.listen is the listener's id, which the deliver scripts carry and
  // event.unlisten takes back.
  const Json listener = answer().value;
  ASSERT_TRUE(listener.is_number_integer());

  std::vector<std::thread> emitters;
  std::mutex order_mutex;
  std::vector<int> emitted;
  for (int thread = 0; thread < 4; ++thread) {
    emitters.emplace_back([&, thread] {
      for (int i = 0; i < 25; ++i) {
        std::lock_guard lock(order_mutex);  // one emission order across the threads
        // Every number is unique, for example thread 2 at i = 7 sends 207, so a lost, doubled or
        // swapped event shows up in the comparison.
        const int n = thread * 100 + i;
        // Noting the number and emitting it happen under one lock. Apart, two threads could note
        // their numbers in one order and emit in the other, and the test would fail without
        // reason.
        emitted.push_back(n);
        bridge_->emit("job-progress", Json{{"n", n}});
      }
    });
  }
  for (auto& emitter : emitters) {
    emitter.join();
  }
  bridge_->emit("job-complete", Json{{"n", -1}});  // nobody listens; what is held goes first
  host_.drain();
  bridge_->emit("job-progress", Json{{"n", 1000}});
  host_.end_frame();
  emitted.push_back(1000);

  std::vector<int> delivered;
  // How the events are cut into scripts depends on the frame and the batch limit, so the scripts
  // are flattened and only the order of all 101 numbers is compared.
  for (const std::string& script : host_.scripts) {
    const auto parsed = parse_deliver(script);
    ASSERT_TRUE(parsed.has_value()) << script;
    // Holds for every script, so job-complete, which nobody listens to, produced none of its own.
    EXPECT_EQ(parsed->ids, Json::array({listener}));
    for (const Json& payload : parsed->payloads) {
      delivered.push_back(payload["n"].get<int>());
    }
  }
  EXPECT_EQ(delivered, emitted);
  host_.scripts.clear();

  call(2, "shell", "event.unlisten", Json{{"id", listener}});
  EXPECT_TRUE(answer().is_ok);
  bridge_->emit("job-progress", Json{{"n", 1}});
  host_.end_frame();
  EXPECT_TRUE(host_.scripts.empty());

  // A reload takes the page's listeners with it.
  call(3, "shell", "event.listen", Json{{"event", "job-complete"}});
  EXPECT_TRUE(answer().is_ok);
  // Afterwards the same event that was listened for a moment ago yields no script. A drain is
  // enough to show it, since job-complete is not held for a frame.
  bridge_->forget_page();
  bridge_->emit("job-complete", Json::object());
  host_.drain();
  EXPECT_TRUE(host_.scripts.empty());
}

// The page's view of what was delivered: (listener id, payload "n") in delivery order, and the
// number of scripts it took.
struct Heard {
  std::vector<std::pair<int64_t, int>> events;
  std::vector<bool> scripts_are_batches;
};

// Spreads each payload over all ids before the next payload: ids [1,2] with n 2 and 3 read (1,2),
// (2,2), (1,3), (2,3). The expected lists below are written in that order. Clears the scripts, so
// each call covers only what came since the one before.
Heard heard(std::vector<std::string>& scripts) {
  Heard out;
  for (const std::string& script : scripts) {
    const auto parsed = parse_deliver(script);
    EXPECT_TRUE(parsed.has_value()) << script;
    if (!parsed) {
      continue;
    }
    out.scripts_are_batches.push_back(parsed->is_batch);
    for (const Json& payload : parsed->payloads) {
      for (const Json& id : parsed->ids) {
        out.events.emplace_back(id.get<int64_t>(), payload["n"].get<int>());
      }
    }
  }
  scripts.clear();
  return out;
}

// The first progress of a quiet frame goes at once; the rest of its frame waits for the frame's
// end and goes as one ordered list; the frame goes on while there is progress, then ends.
TEST_F(BridgeFixture, TheFirstProgressGoesAtOnceAndTheRestOfItsFrameAsOneOrderedList) {
  make_bridge();
  call(1, "shell", "event.listen", Json{{"event", "job-progress"}});
  const int64_t progress = answer().value.get<int64_t>();
  // A second listener for the same event, which gets an id of its own; one script then serves
  // both.
  call(2, "shell", "event.listen", Json{{"event", "job-progress"}});
  const int64_t second = answer().value.get<int64_t>();
  using Events = std::vector<std::pair<int64_t, int>>;

  for (int n = 1; n <= 3; ++n) {
    bridge_->emit("job-progress", Json{{"n", n}});
  }
  host_.drain();
  EXPECT_EQ(heard(host_.scripts).events, (Events{{progress, 1}, {second, 1}}));
  ASSERT_EQ(host_.delays, std::vector<std::chrono::milliseconds>{kEventFrame});  // one frame asked for
  // Sends 2 and 3 together and, having had something to send, opens another frame. That is why 4
  // is held below although nothing else is waiting.
  host_.end_frame();
  EXPECT_EQ(heard(host_.scripts).events, (Events{{progress, 2}, {second, 2}, {progress, 3}, {second, 3}}));
  bridge_->emit("job-progress", Json{{"n", 4}});
  host_.drain();
  EXPECT_TRUE(host_.scripts.empty());  // the frame goes on: held until it ends
  host_.end_frame();
  EXPECT_EQ(heard(host_.scripts).events, (Events{{progress, 4}, {second, 4}}));
  host_.end_frame();  // a frame with nothing held sends nothing and ends
  EXPECT_TRUE(host_.scripts.empty());
  EXPECT_EQ(host_.delayed_count(), 0u);

  // Quiet again: the next first progress goes at once.
  bridge_->emit("job-progress", Json{{"n", 5}});
  host_.drain();
  EXPECT_EQ(heard(host_.scripts).events, (Events{{progress, 5}, {second, 5}}));
}

// A job's end and the next job's first progress are never held by a frame, whatever came
// before them; a frame ended early by another event leaves its timer ending nothing.
TEST_F(BridgeFixture, AJobsEndAndTheNextJobsFirstProgressAreNeverHeld) {
  make_bridge();
  call(1, "shell", "event.listen", Json{{"event", "job-progress"}});
  const int64_t progress = answer().value.get<int64_t>();
  call(2, "shell", "event.listen", Json{{"event", "job-complete"}});
  const int64_t complete = answer().value.get<int64_t>();
  using Events = std::vector<std::pair<int64_t, int>>;

  // Step by step: 1 goes at once and opens a frame, 2 is held, 3 lets 2 out ahead of itself and
  // ends the frame. So 4 is again the first of a quiet time and goes at once, and 5 waits for the
  // second frame.
  bridge_->emit("job-progress", Json{{"n", 1}});
  bridge_->emit("job-progress", Json{{"n", 2}});
  bridge_->emit("job-complete", Json{{"n", 3}});
  bridge_->emit("job-progress", Json{{"n", 4}});  // the next job's first
  bridge_->emit("job-progress", Json{{"n", 5}});
  host_.drain();
  EXPECT_EQ(heard(host_.scripts).events,
            (Events{{progress, 1}, {progress, 2}, {complete, 3}, {progress, 4}}));
  // Both timers are still pending, since ending a frame early does not take its timer back.
  // Together they must deliver 5 exactly once.
  host_.end_frame();  // the first frame's timer, then the second's
  EXPECT_EQ(heard(host_.scripts).events, (Events{{progress, 5}}));
}

TEST_F(BridgeFixture, OtherEventsAndAnswersAreNeverHeldBehindProgress) {
  struct Case {
    const char* event;
  };
  const Case cases[] = {{"job-complete"}, {"bootstrap-progress"}, {"bootstrap-step"}, {"file-drop"}};
  for (const Case& item : cases) {
    SCOPED_TRACE(item.event);
    // A fresh bridge for each case, so the listeners and the frame of the case before have no say
    // in this one.
    make_bridge();
    call(1, "shell", "event.listen", Json{{"event", "job-progress"}});
    const int64_t progress = answer().value.get<int64_t>();
    call(2, "shell", "event.listen", Json{{"event", item.event}});
    const int64_t other = answer().value.get<int64_t>();

    bridge_->emit("job-progress", Json{{"n", 1}});
    bridge_->emit("job-progress", Json{{"n", 2}});
    bridge_->emit(item.event, Json{{"n", 3}});
    bridge_->emit("job-progress", Json{{"n", 4}});
    host_.drain();  // the frame has not ended: the event went anyway, after the progress before it
    const Heard before_frame = heard(host_.scripts);
    EXPECT_EQ(before_frame.events,
              (std::vector<std::pair<int64_t, int>>{{progress, 1}, {progress, 2}, {other, 3}, {progress, 4}}));
    // Progress goes as a deliverEach list even when it is a single event, other events as a plain
    // deliver. The four scripts are 1, then 2 released by the other event, then that event, then 4
    // as the first of a new frame.
    EXPECT_EQ(before_frame.scripts_are_batches, (std::vector<bool>{true, true, false, true}));
    // Nothing is left for the timers, so nothing may be sent a second time.
    host_.end_frame();
    EXPECT_TRUE(host_.scripts.empty());
  }

  // An answer, too, comes after the progress emitted before it.
  make_bridge([this](const commands::CommandContext&, std::string_view, const Json&,
                     commands::AnswerFn answer) {
    // Emitted from inside the command, before its answer, so the two have to reach the page in
    // this order.
    bridge_->emit("job-progress", Json{{"n", 1}});
    answer(Json("answered"));
    return true;
  });
  call(1, "shell", "event.listen", Json{{"event", "job-progress"}});
  const int64_t progress = answer().value.get<int64_t>();
  call(2, "invoke", "get_job_state");
  // answer() would not do here: it insists on one script, and this call leaves two.
  host_.drain();
  ASSERT_EQ(host_.scripts.size(), 2u);
  EXPECT_TRUE(parse_deliver(host_.scripts[0]).has_value());
  EXPECT_EQ(parse_deliver(host_.scripts[0])->ids, Json::array({progress}));
  EXPECT_EQ(parse_settle(host_.scripts[1])->value, "answered");
}

// The frame's end may come before the main loop has run what an earlier event posted; the
// order still holds: job-complete never comes before the progress emitted ahead of it, nor
// after the progress emitted behind it.
TEST_F(BridgeFixture, AFrameEndingBeforeTheQueueRunsKeepsTheOrder) {
  make_bridge();
  call(1, "shell", "event.listen", Json{{"event", "job-progress"}});
  const int64_t progress = answer().value.get<int64_t>();
  call(2, "shell", "event.listen", Json{{"event", "job-complete"}});
  const int64_t complete = answer().value.get<int64_t>();

  bridge_->emit("job-progress", Json{{"n", 1}});
  bridge_->emit("job-complete", Json{{"n", 2}});
  bridge_->emit("job-progress", Json{{"n", 3}});
  // Counts the timers of both frames; the three events themselves still sit in the posted queue,
  // as nothing has drained it.
  EXPECT_EQ(host_.delayed_count(), 2u);  // job-complete ended the first frame; 3 opened another
  // Runs the two timers first and the posted queue after them, the reverse of the usual order.
  // Whatever the timers do must not carry 3 past the job-complete that is still queued.
  host_.end_frame();
  EXPECT_EQ(heard(host_.scripts).events,
            (std::vector<std::pair<int64_t, int>>{{progress, 1}, {complete, 2}, {progress, 3}}));
}

TEST_F(BridgeFixture, AFloodIsHandedOnInBoundedListsWithNothingLost) {
  make_bridge();
  call(1, "shell", "event.listen", Json{{"event", "job-progress"}});
  (void)answer();
  // Chosen to fill the lists exactly: the first event goes alone and the rest make two full lists.
  // If the bound were 10, that would be 21 events sent as 1, 10 and 10.
  const int count = static_cast<int>(2 * kMaxEventsPerBatch + 1);
  for (int n = 0; n < count; ++n) {
    bridge_->emit("job-progress", Json{{"n", n}});
  }
  host_.drain();  // the first at once, then two full lists without waiting for the frame
  const Heard full = heard(host_.scripts);
  EXPECT_EQ(full.scripts_are_batches.size(), 3u);
  host_.end_frame();
  const Heard rest = heard(host_.scripts);
  std::vector<int> numbers;
  // Joins what came before and after the frame's end, so the check covers loss, repeats and order
  // across both.
  for (const Heard* part : {&full, &rest}) {
    for (const auto& [id, n] : part->events) {
      numbers.push_back(n);
    }
  }
  // Stops the test on a wrong count, because the loop below indexes numbers up to count.
  ASSERT_EQ(numbers.size(), static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) {
    EXPECT_EQ(numbers[n], n);
  }
}

TEST_F(BridgeFixture, AnswersAndEventsOfACommandKeepTheirOrder) {
  // Emits, answers and emits again from within one command; the three scripts at the end must come
  // out in just this order.
  CommandHandler handler = [](const commands::CommandContext& context, std::string_view,
                              const Json&, commands::AnswerFn answer) {
    context.app->emit("job-progress", Json{{"step", 1}});
    answer(Json{{"started", true}});
    context.app->emit("job-complete", Json{{"step", 2}});
    return true;
  };
  // Events go through the bridge: the context's handle forwards to it, like the window's.
  struct Forward final : commands::AppHandle {
    Bridge* bridge = nullptr;
    void emit(std::string_view event, const Json& payload) override { bridge->emit(event, payload); }
    void exit_application(int) override {}
  } forward;
  BridgeSetup setup;
  setup.permissions = default_permission_set();
  setup.token = kToken;
  setup.handler = handler;
  SerialCommandThread thread;
  std::promise<void> ran;
  // Runs the command on a real second thread and signals once the work has returned. A promise can
  // be set only once, so this setup is good for a single command, call 3; the listen calls must
  // not pass through here.
  setup.run_serial = [&](std::function<void()> work) {
    thread.run([&, work = std::move(work)] {
      work();
      ran.set_value();
    });
  };
  setup.context = commands::CommandContext{.app = &forward, .state = nullptr};
  bridge_ = std::make_unique<Bridge>(host_, services_, std::move(setup));
  // Set after the bridge is built, because the setup already needs the handle's address. It has to
  // happen before the first command, which emits through this pointer.
  forward.bridge = bridge_.get();
  call(1, "shell", "event.listen", Json{{"event", "job-progress"}});
  call(2, "shell", "event.listen", Json{{"event", "job-complete"}});
  // Clears the answers to the two listen calls, so that the three scripts counted below belong to
  // call 3 alone.
  host_.scripts.clear();

  call(3, "invoke", "start_job");
  // Waits until the command has finished on its thread; otherwise the empty check below could pass
  // merely because nothing had run yet.
  ran.get_future().wait();
  EXPECT_TRUE(host_.scripts.empty());  // nothing reaches the page off the main thread
  host_.drain();
  ASSERT_EQ(host_.scripts.size(), 3u);
  // Listener ids are handed out from 1 in the order of the listen calls: 1 hears the progress, 2
  // the job's end. The 3 in settle is the id of the call.
  EXPECT_NE(host_.scripts[0].find("deliverEach([1], [{\"step\":1}])"), std::string::npos);
  EXPECT_NE(host_.scripts[1].find("settle(3, true, {\"started\":true})"), std::string::npos);
  EXPECT_NE(host_.scripts[2].find("deliver([2], {\"step\":2})"), std::string::npos);
}

TEST(SettleScript, CarriesAnyTextSafelyThroughJson) {
  // Holds what could end a JavaScript string, a line or a script element early. The text has to
  // come back unchanged, and a raw line break in the script would already keep parse_settle from
  // matching.
  const std::string nasty = "Quote \" backslash \\ </script> \u2028 line\nend'); alert(1); ('";
  const auto parsed = parse_settle(settle_script(4, make_error(nasty)));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_FALSE(parsed->is_ok);
  EXPECT_EQ(parsed->value, nasty);
  // The byte ff is never valid in UTF-8. It reaches the page as the replacement character U+FFFD,
  // the bytes ef bf bd, and the rest of the text survives.
  const auto invalid = parse_settle(settle_script(5, Result<Json>(Json("bad \xff byte"))));
  ASSERT_TRUE(invalid.has_value());
  EXPECT_EQ(invalid->value, "bad \xef\xbf\xbd byte");
}

TEST(DroppedPaths, TakesLocalFilesFromTheUriList) {
  // Three of the eight entries give a path: the trailing carriage return is cut, %20 and %C3%A9
  // are decoded, and the host localhost counts as local. The comment, the web address, the broken
  // escape, the encoded NUL, which no path can contain, and the empty entry are left out.
  const std::vector<std::string> uris = {
      "file:///home/u/My%20Report.pdf\r", "file://localhost/tmp/a.mp3", "# a comment",
      "https://example.com/x.pdf",        "file:///bad%zzescape",       "file:///home/u/%C3%A9t%C3%A9.wav",
      "file:///home/u/nul%00byte",        ""};
  EXPECT_EQ(dropped_paths(uris),
            (std::vector<std::string>{"/home/u/My Report.pdf", "/tmp/a.mp3", "/home/u/été.wav"}));
}

// The page script in node, with a stand-in for WebKit's message handler.
TEST(PageScript, GivesThePageOneShellObjectBackedByTheChannel) {
  RecordingHost host;
  RecordingServices services;
  BridgeSetup setup;
  setup.token = "tok\"en";  // placed through JSON, so quotes cannot break out
  setup.handler = app::dispatch_command;
  Bridge bridge(host, services, std::move(setup));

  testing::TempDir temp;
  // The page script numbers its calls from 1, so the program settles 1 and 2 for the two invokes
  // and 3 for the listen, whose value 11 becomes the listener id. Id 12 in deliverEach belongs to
  // no listener and has to be passed over. Assigning to window.__CORVANTHEL__ may throw or be
  // ignored; either is fine as long as the object stays.
  const std::string program = R"JS(
const posted = [];
const window = { webkit: { messageHandlers: { corvanthel: { postMessage: (m) => posted.push(JSON.parse(m)) } } } };
window.top = window;
globalThis.window = window;
)JS" + bridge.page_script() + R"JS(
const shell = window.__CORVANTHEL__;
const results = [];
(async () => {
  const info = shell.invoke("get_app_info");
  const failing = shell.invoke("save_preferences", { values: {} });
  window.__CORVANTHEL_BRIDGE__.settle(1, true, { name: "Corvanthel" });
  window.__CORVANTHEL_BRIDGE__.settle(2, false, "Could not save.");
  results.push(await info);
  results.push(await failing.catch((text) => ({ rejected: text, type: typeof text })));
  const seen = [];
  const listening = shell.listen("job-progress", (payload) => seen.push(payload));
  window.__CORVANTHEL_BRIDGE__.settle(3, true, 11);
  const unlisten = await listening;
  window.__CORVANTHEL_BRIDGE__.deliver([11], { p: 1 });
  window.__CORVANTHEL_BRIDGE__.deliverEach([11, 12], [{ p: 2 }, { p: 3 }]);
  unlisten();
  window.__CORVANTHEL_BRIDGE__.deliver([11], { p: 4 });
  results.push(seen);
  let replaced = true;
  try { window.__CORVANTHEL__ = null; } catch (e) { }
  replaced = window.__CORVANTHEL__ !== shell;
  results.push({ replaced });
  console.log(JSON.stringify({ posted, results }));
})();
)JS";
  testing::write_file(temp / "page.js", program);
  // Needs node on the path. Its output is parsed whole as JSON, so the program may print nothing
  // but its one result line.
  const auto run = testing::run_shell("node '" + (temp / "page.js").string() + "'");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const Json out = Json::parse(run.output);
  const Json& posted = out["posted"];
  // Two invokes, the listen and the unlisten. Settling and delivering post nothing back.
  ASSERT_EQ(posted.size(), 4u);
  // invoke was called without arguments, yet the message carries an empty object. The quote in the
  // token arrives intact.
  EXPECT_EQ(posted[0], (Json{{"token", "tok\"en"}, {"id", 1}, {"kind", "invoke"},
                             {"name", "get_app_info"}, {"args", Json::object()}}));
  EXPECT_EQ(posted[2]["name"], "event.listen");
  // Carries the listener id 11 that the bridge answered with, not the id 3 of the listen call.
  EXPECT_EQ(posted[3], (Json{{"token", "tok\"en"}, {"id", 4}, {"kind", "shell"},
                             {"name", "event.unlisten"}, {"args", {{"id", 11}}}}));
  const Json& results = out["results"];
  EXPECT_EQ(results[0], (Json{{"name", "Corvanthel"}}));
  // A failed call rejects with the plain text, not with an Error object, so the page can show it
  // directly.
  EXPECT_EQ(results[1], (Json{{"rejected", "Could not save."}, {"type", "string"}}));
  // The payloads of a list reach the callback one by one and in order. The fourth is absent
  // because it was delivered after unlisten().
  EXPECT_EQ(results[2], (Json::array({Json{{"p", 1}}, Json{{"p", 2}}, Json{{"p", 3}}})));
  EXPECT_EQ(results[3], (Json{{"replaced", false}}));
}

}  // namespace
}  // namespace corvanthel::shell
