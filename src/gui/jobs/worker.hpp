#pragma once
// Work run on one of the window's threads whose outcome returns as one
// message of the part of the window that started it.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "gui/jobs/worker_result.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::jobs {

// Runs `body` on a thread of `threads` named `name`; the task publishes its
// message once it is in, `if_gone` when the body has none (it returns an
// empty optional) or its thread ends without answering. A thread that
// cannot start throws, as Threads::start does.
template <class Msg, class Body>
BasicTask<Msg> on_worker(::rudivedava::runtime::Threads& threads, std::string name, Body body, Msg if_gone) {
  auto [tx, rx] = OneShot<Msg>::make();
  auto sender = std::make_shared<typename OneShot<Msg>::Sender>(std::move(tx));
  threads.start(std::move(name), [sender, body = std::move(body)](std::stop_token) {
    std::optional<Msg> answer = body();
    if (answer) sender->send(std::move(*answer));
  });
  return worker_result<Msg>(std::move(rx), std::move(if_gone));
}

}  // namespace rudivedava::gui::jobs
