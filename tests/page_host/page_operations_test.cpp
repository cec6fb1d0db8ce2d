// The page's shell operations against a recording backend: refusals with their texts, good
// calls reaching the backend, and the answers in the page's shape.
#include "page_host/page_operations.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/test_kit.hpp"

namespace corvanthel::page_host {
namespace {

namespace fs = std::filesystem;

// Runs run_page_operation against a backend that opens nothing: it writes down each call as a
// short text and hands back fixed answers. A refusal is thus seen in two ways, by its error text
// and by the empty call list. The callbacks are called before the backend's methods return, so a
// test can read the answer straight after the operation. The public fields are both the prepared
// answers and the record, and a test changes them before it runs the operation.
class RecordingBackend final : public PageBackend {
 public:
  void show_open_dialog(const OpenDialogOptions& options,
                        std::function<void(std::vector<std::string>)> done) override {
    calls.push_back("open dialog" + std::string(options.is_multiple ? " multiple" : ""));
    done(chosen);
  }
  void show_save_dialog(const SaveDialogOptions& options,
                        std::function<void(std::optional<std::string>)> done) override {
    // Without a default path the text is "save dialog " with the space kept, so a test comparing
    // it must include that space.
    calls.push_back("save dialog " + options.default_path.value_or(""));
    done(saved);
  }
  void show_message_dialog(const MessageDialogOptions& options,
                           std::function<void(bool)> done) override {
    calls.push_back("message " + options.message);
    done(false);
  }
  Result<void> open_path(const OpenTarget& target) override {
    // Only the file name is kept, because the temporary folder before it differs from run to run.
    calls.push_back("open path " + target.canonical_path.filename().string());
    return ok_result();
  }
  Result<void> open_url(const std::string& url) override {
    calls.push_back("open url " + url);
    // One fixed address fails after it was recorded, which lets a case tell a refusal by the
    // backend from one made before the backend is reached.
    if (url == "https://refused.example/") {
      return make_error("No program opens this address.");
    }
    return ok_result();
  }

  std::vector<std::string> chosen = {"/a.pdf", "/b.pdf"};
  std::optional<std::string> saved = "/out.pdf";
  std::vector<std::string> calls;
};

TEST(PageOperations, CheckTheArgumentsAndAnswerThroughTheBackend) {
  testing::TempDir home;
  testing::write_file(home / "notes.txt", "notes");
  const std::string notes = (home / "notes.txt").string();
  // Only the home folder is set, so the notes file lies inside it and /etc/passwd outside. The
  // lambda holds home by reference and must not outlive it.
  const auto folders = [&home] {
    return ScopeFolders{.home = home.path(), .desktop = std::nullopt, .documents = std::nullopt,
                        .downloads = std::nullopt, .temp = std::nullopt};
  };
  struct Case {
    std::string name;
    Json args;
    bool is_ok;
    Json answer;               // the value, or the error text
    std::string backend_call;  // empty: the backend is not reached
  };
  // The backend hands over two files each time: with "multiple" the answer is the whole list,
  // without it just the first, "/a.pdf". An empty answer text in a refused case means that any
  // non-empty error will do.
  const Case cases[] = {
      {"dialog.open", Json{{"multiple", true}}, true, Json{"/a.pdf", "/b.pdf"},
       "open dialog multiple"},
      {"dialog.open", Json::object(), true, "/a.pdf", "open dialog"},
      {"dialog.open", Json{{"multiple", "yes"}}, false,
       "The dialog option 'multiple' must be true or false.", ""},
      {"dialog.open", Json(3), false, "The dialog options must be an object.", ""},
      {"dialog.save", Json{{"defaultPath", "/x.pdf"}}, true, "/out.pdf", "save dialog /x.pdf"},
      {"dialog.save", Json{{"defaultPath", 1}}, false,
       "The dialog option 'defaultPath' must be a text.", ""},
      {"dialog.message", Json{{"message", "Hello"}}, true, false, "message Hello"},
      {"dialog.message", Json{{"message", "Hi"}, {"kind", "loud"}}, false,
       "The dialog option 'kind' must be \"info\", \"warning\" or \"error\".", ""},
      {"opener.open_path", Json{{"path", notes}}, true, nullptr, "open path notes.txt"},
      {"opener.open_path", Json::object(), false, "Opening needs a path.", ""},
      {"opener.open_path", Json{{"path", 5}}, false, "Opening needs a path.", ""},
      {"opener.open_path", Json("nope"), false, "Opening needs a path.", ""},
      {"opener.open_path", Json{{"path", "/etc/passwd"}}, false, "", ""},
      {"opener.open_url", Json{{"url", "https://example.org/"}}, true, nullptr,
       "open url https://example.org/"},
      {"opener.open_url", Json{{"url", "https://refused.example/"}}, false,
       "No program opens this address.", "open url https://refused.example/"},
      {"opener.open_url", Json::object(), false, "Opening needs an address.", ""},
      {"opener.open_url", Json{{"url", "file:///etc/passwd"}}, false, "", ""},
      {"event.listen", Json{{"event", "x"}}, false,
       "The shell operation 'event.listen' is not available.", ""},
      {"window.close", Json::object(), false,
       "The shell operation 'window.close' is not available.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    // A fresh backend for each case keeps calls of earlier cases out of the comparison at the end
    // of the loop.
    RecordingBackend backend;
    int answers = 0;
    // The starting value already counts as a success with null, so an operation that never
    // answered could pass for a good one; the count of answers rules that out.
    Result<Json> answer = Json(nullptr);
    run_page_operation(backend, c.name, c.args, folders, [&](Result<Json> given) {
      ++answers;
      answer = std::move(given);
    });
    ASSERT_EQ(answers, 1);
    // This must stop the test on a mismatch, since the lines below read value() or error()
    // according to is_ok.
    ASSERT_EQ(answer.ok(), c.is_ok) << (answer.ok() ? answer.value().dump() : answer.error());
    if (c.is_ok) {
      EXPECT_EQ(answer.value(), c.answer);
    } else if (c.answer.get<std::string>().empty()) {
      EXPECT_FALSE(answer.error().empty());  // the scope check's own text
    } else {
      EXPECT_EQ(answer.error(), c.answer.get<std::string>());
    }
    // The whole list is compared, so a second call fails as surely as a missing one. The refused
    // address expects a recorded call although its answer is an error.
    EXPECT_EQ(backend.calls, c.backend_call.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.backend_call});
  }
}

TEST(PageOperations, CancelledDialogsAnswerNull) {
  RecordingBackend backend;
  // An empty list and an empty optional are how the two dialogs report that the user chose
  // nothing.
  backend.chosen.clear();
  backend.saved.reset();
  for (const char* name : {"dialog.open", "dialog.save"}) {
    SCOPED_TRACE(name);
    // The outer optional keeps "not answered" apart from "answered with null", which is the result
    // wanted here.
    std::optional<Result<Json>> answer;
    run_page_operation(backend, name, Json::object(), current_scope_folders,
                       [&](Result<Json> given) { answer = std::move(given); });
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok());
    EXPECT_TRUE(answer->value().is_null());
  }
}

}  // namespace
}  // namespace corvanthel::page_host
