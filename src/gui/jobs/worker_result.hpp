#pragma once
// A worker's one answer as a task of any message type, for the parts of the
// window that speak their own messages.

#include <atomic>
#include <memory>
#include <optional>

#include "gui/jobs/oneshot.hpp"
#include "gui/task/basic_task.hpp"

namespace rudivedava::gui {

// Yields the worker's message once, on the interface thread, when it
// arrives; `if_gone` (or nothing) when the worker ends without answering.
// An answer that comes with `withheld` set is not published: the worker
// left it where the window takes it without a message (and so without a
// pass of its view).
template <class Msg>
BasicTask<Msg> worker_result(typename jobs::OneShot<Msg>::Receiver reply, std::optional<Msg> if_gone = std::nullopt,
                             std::shared_ptr<const std::atomic<bool>> withheld = nullptr) {
  using Out = BasicTask<Msg>;
  auto shared = std::make_shared<typename jobs::OneShot<Msg>::Receiver>(std::move(reply));
  return Out::step([shared, if_gone = std::move(if_gone), withheld = std::move(withheld)](
                       platform::Shell& shell, const typename Out::Publish& publish) {
    shared->on_ready([&shell, publish, if_gone, withheld](std::optional<Msg> m) {
      if (m && withheld && withheld->load(std::memory_order_acquire)) return;
      if (!m) m = if_gone;
      if (!m) return;
      shell.post([publish, m = std::move(*m)]() mutable { publish(std::move(m)); });
    });
  });
}

}  // namespace rudivedava::gui
