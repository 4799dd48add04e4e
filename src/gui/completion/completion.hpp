#pragma once
// An operation a window sends answers as one message of the part of the
// window that sent it: the reply read into its operation's record, or the
// error with its codes. The session hands the reply over from its own
// thread (no thread waits for it, never the interface thread); the answer
// reaches the interface thread through the shell, as every worker's answer
// does. Nothing polls.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "error/error.hpp"
#include "gui/task/basic_task.hpp"
#include "json/json.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::gui::completion {

// What an operation answered: its reply record, or why there is none.
template <session::Operation T>
using Answer = Result<session::reply_of<T>>;

// Where a window's operations go: its session, the actor it sends as and
// the threads its waits run on.
struct Sender {
  std::shared_ptr<session::Client> session;
  session::SessionActor actor;
  std::shared_ptr<::rudivedava::runtime::Threads> threads;
};

// The reply document read as T's record; a document that does not read is
// the failure naming the operation and the reader's message.
template <session::Operation T>
Answer<T> read(Result<json::Value> reply) {
  if (!reply) return unexpected(std::move(reply).error());
  try {
    return session::read_reply<T>(*reply);
  } catch (const Error& e) {
    return unexpected(e);
  } catch (const std::exception& e) {
    return unexpected(Error(e.what()));
  }
}

// What a window without worker threads hears instead of an answer: nothing
// would be there to hand the answer over.
Error no_worker_threads();

namespace detail {

// Where an answer meets the task that publishes it, whichever comes first:
// the answer may be in before the window runs the task.
template <class Msg>
struct Meeting {
  std::mutex lock;
  std::optional<Msg> answer;
  platform::Shell* shell = nullptr;
  typename BasicTask<Msg>::Publish publish;

  void arrive(Msg m) {
    std::unique_lock l(lock);
    if (!shell) {
      answer = std::move(m);
      return;
    }
    platform::Shell& to = *shell;
    auto out = publish;
    l.unlock();
    to.post([out = std::move(out), m = std::move(m)]() mutable { out(std::move(m)); });
  }
  void run(platform::Shell& to, const typename BasicTask<Msg>::Publish& out) {
    std::unique_lock l(lock);
    if (!answer) {
      shell = &to;
      publish = out;
      return;
    }
    Msg m = std::move(*answer);
    answer.reset();
    l.unlock();
    to.post([out, m = std::move(m)]() mutable { out(std::move(m)); });
  }
};

}  // namespace detail

// An answer that a desktop service hands over later through a callback,
// maybe before the window has run the task: the callback to give the
// service, and the task that publishes what it was handed, through the
// shell on the interface thread.
template <class Msg>
std::pair<std::function<void(Msg)>, BasicTask<Msg>> later() {
  auto meeting = std::make_shared<detail::Meeting<Msg>>();
  return {[meeting](Msg m) { meeting->arrive(std::move(m)); },
          BasicTask<Msg>::step([meeting](platform::Shell& shell, const typename BasicTask<Msg>::Publish& publish) {
            meeting->run(shell, publish);
          })};
}

// Sends the operation now: a refusal to queue it is thrown, as the
// session's submit throws it, so the sender can say so at once. The task
// publishes to_msg(answer) once the answer is in and the task has run,
// through the shell on the interface thread; nothing once the window's
// threads have stopped (it closed).
template <session::Operation T, class F>
auto send(const Sender& sender, const T& fields, session::Call how, F to_msg)
    -> BasicTask<std::decay_t<std::invoke_result_t<F&, Answer<T>>>> {
  using Msg = std::decay_t<std::invoke_result_t<F&, Answer<T>>>;
  if (!how.actor) how.actor = sender.actor;
  auto [arrive, task] = later<Msg>();
  if (!sender.threads) {
    arrive(to_msg(unexpected(no_worker_threads())));
  } else {
    sender.session->submit_then(session::SessionCommand(fields), how, sender.threads,
                                [arrive, convert = std::move(to_msg)](Result<json::Value> reply) mutable {
                                  arrive(convert(read<T>(std::move(reply))));
                                });
  }
  return task;
}

}  // namespace rudivedava::gui::completion
