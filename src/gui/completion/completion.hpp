#pragma once
// An operation a window sends answers as one message of the part of the
// window that sent it: the reply read into its operation's record, or the
// error with its codes. The wait runs on the window's threads, never on the
// interface thread; the answer reaches the interface thread through the
// shell, as every worker's answer does. Nothing polls.

#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "error/error.hpp"
#include "gui/task/task.hpp"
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
  std::shared_ptr<runtime::Threads> threads;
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

// Waits for `outcome` on a thread of `threads` and hands `answer` the reply
// or the failure, on that thread. A window whose threads stop first (it
// closed) is handed nothing; threads that refuse to start one, or none at
// all, hand the refusal at once, on the calling thread.
void await(const std::shared_ptr<runtime::Threads>& threads, std::shared_ptr<std::future<json::Value>> outcome,
           std::function<void(Result<json::Value>)> answer);

// Sends the operation now: a refusal to queue it is thrown, as the
// session's submit throws it, so the sender can say so at once. The task
// publishes to_msg(answer) once the answer is in.
template <session::Operation T, class F>
auto send(const Sender& sender, const T& fields, session::Call how, F to_msg)
    -> BasicTask<std::decay_t<std::invoke_result_t<F&, Answer<T>>>> {
  using Msg = std::decay_t<std::invoke_result_t<F&, Answer<T>>>;
  using Out = BasicTask<Msg>;
  if (!how.actor) how.actor = sender.actor;
  auto outcome = std::make_shared<std::future<json::Value>>(sender.session->submit(session::SessionCommand(fields), how));
  auto convert = std::make_shared<F>(std::move(to_msg));
  return Out::step([outcome, convert, threads = sender.threads](platform::Shell& shell,
                                                                const typename Out::Publish& publish) {
    await(threads, outcome, [&shell, publish, convert](Result<json::Value> reply) {
      Msg m = (*convert)(read<T>(std::move(reply)));
      shell.post([publish, m = std::move(m)]() mutable { publish(std::move(m)); });
    });
  });
}

}  // namespace rudivedava::gui::completion
