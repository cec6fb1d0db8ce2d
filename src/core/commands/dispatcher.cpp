// The dispatcher: finds a row in the given table and runs it on its thread.
#include "core/commands/dispatcher.hpp"

#include <exception>
#include <future>
#include <memory>
#include <string>

#include "core/commands/blocking_pool.hpp"

namespace corvanthel::commands {
namespace {

// Looks up a command by name and runs its body either on the calling thread or on the blocking
// pool, passing the result to a callback. An exception from the body is caught on either road and
// becomes an error text or the row's own answer. invoke_command puts a blocking wait on top of the
// same path.
std::string failure_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "The command stopped unexpectedly.";
  }
}

Result<Json> run_body(const CommandRow& row, const CommandContext& context, const Json& args) {
  const CommandArgs reader(std::string(row.name), args);
  return row.body(context, reader);
}

}  // namespace

const CommandRow* find_command(CommandTable table, std::string_view name) {
  for (const CommandRow& row : table) {
    if (row.name.size() == name.size() && row.name == name) {
      return &row;
    }
  }
  return nullptr;
}

void dispatch_row(const CommandRow& row, const CommandContext& context, const Json& args,
                  AnswerFn answer) {
  if (row.thread == CommandThread::serial) {
    Result<Json> result = make_error("");
    try {
      result = run_body(row, context, args);
    } catch (...) {
      result = make_error(failure_text(std::current_exception()));
    }
    // Called outside the try block, so an exception from the callback is not mistaken for a failed
    // body and answered a second time.
    answer(std::move(result));
    return;
  }
  // The arguments are copied because the caller may return before the work runs. The row is held
  // by reference, so the table must outlive the queued work, as must the objects the context
  // points to.
  blocking_pool().submit([&row, context, args, answer = std::move(answer)] {
    Result<Json> result = make_error("");
    try {
      result = run_body(row, context, args);
    } catch (...) {
      const std::string failure = failure_text(std::current_exception());
      result = row.lost_worker_answer ? row.lost_worker_answer(failure) : make_error(failure);
    }
    answer(std::move(result));
  });
}

bool dispatch_command(CommandTable table, const CommandContext& context, std::string_view name,
                      const Json& args, AnswerFn answer) {
  const CommandRow* row = find_command(table, name);
  if (row == nullptr) {
    return false;
  }
  dispatch_row(*row, context, args, std::move(answer));
  return true;
}

Result<Json> invoke_command(CommandTable table, const CommandContext& context,
                            std::string_view name, const Json& args) {
  // std::function needs a copyable callable and a promise can only be moved, hence the shared
  // pointer.
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  const bool is_known =
      dispatch_command(table, context, name, args, [promise](Result<Json> result) {
        promise->set_value(std::move(result));
      });
  if (!is_known) {
    return make_error(unknown_command_text(name));
  }
  // A serial row has already set the value by now; a pool row makes this thread wait.
  return future.get();
}

}  // namespace corvanthel::commands
