#include "gui/completion/completion.hpp"

#include <chrono>

namespace rudivedava::gui::completion {

namespace {

// How often a wait looks whether its window has closed; a reply that is in
// ends the wait at once.
constexpr std::chrono::milliseconds kStopLook{50};

Result<json::Value> outcome_of(std::future<json::Value>& outcome) {
  try {
    return outcome.get();
  } catch (const std::future_error&) {
    return unexpected(Error("the session worker disconnected"));
  } catch (const Error& e) {
    return unexpected(e);
  } catch (const std::exception& e) {
    return unexpected(Error(e.what()));
  }
}

}  // namespace

void await(const std::shared_ptr<runtime::Threads>& threads, std::shared_ptr<std::future<json::Value>> outcome,
           std::function<void(Result<json::Value>)> answer) {
  auto shared = std::make_shared<std::function<void(Result<json::Value>)>>(std::move(answer));
  if (!threads) {
    (*shared)(unexpected(Error("Could not wait for the session's reply: the window has no worker threads")));
    return;
  }
  try {
    threads->start("rudivedava-operation-wait", [outcome, shared](std::stop_token stop) {
      // A deferred reply is taken by get() below, which runs it here.
      while (outcome->wait_for(kStopLook) == std::future_status::timeout)
        if (stop.stop_requested()) return;
      (*shared)(outcome_of(*outcome));
    });
  } catch (const Error& e) {
    // A window that is closing takes no answer.
    if (e.has(runtime::stopping_code)) return;
    (*shared)(unexpected(Error(std::string("Could not wait for the session's reply: ") + e.what())));
  } catch (const std::exception& e) {
    (*shared)(unexpected(Error(std::string("Could not wait for the session's reply: ") + e.what())));
  }
}

}  // namespace rudivedava::gui::completion
