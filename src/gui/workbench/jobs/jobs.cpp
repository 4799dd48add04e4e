/*
 * Turns worker replies into tasks that end in a message for the window. One form hands a single
 * reply to worker_result; the other joins the replies of two settings writers into one
 * SettingsSaved. The join is kept in a Settle shared by the reply callbacks, where each half
 * reports once under a lock and the second to report posts the result through the shell. A writer
 * that goes away without answering is given a fixed error text, so the count still reaches zero.
 */
#include "gui/workbench/jobs/jobs.hpp"

#include <mutex>

namespace rudivedava::gui {

Task worker_result_task(jobs::OneShot<Message>::Receiver reply, std::optional<Message> if_gone) {
  return worker_result<Message>(std::move(reply), std::move(if_gone));
}

namespace {

constexpr const char* prefs_stopped = "The settings writer stopped before saving.";
constexpr const char* assistant_stopped = "The assistant settings writer stopped.";
constexpr const char* assistant_unfinished =
    "The assistant settings writer stopped. Reopen Settings and retry saving before quitting.";

// Both halves' outcomes; the last to arrive publishes.
struct Settle {
  std::mutex lock;
  // One for each Part, so each half must report exactly once: the first report takes it from 2 to
  // 1 and returns, the second takes it to 0 and publishes.
  int waiting = 2;
  std::optional<std::string> prefs;
  std::optional<std::string> assistant;
  platform::Shell* shell = nullptr;
  Task::Publish publish;

  enum class Part { prefs, assistant };

  void done(Part part, std::optional<std::string> outcome) {
    std::optional<std::string> result;
    {
      std::lock_guard g(lock);
      (part == Part::prefs ? prefs : assistant) = std::move(outcome);
      if (--waiting > 0) return;
      result = prefs ? prefs : assistant;
    }
    // Posted after the lock is released, with copies of publish and the result, so the callback
    // needs nothing from Settle when it runs.
    shell->post([publish = publish, result] { publish(msg::SettingsSaved{result}); });
  }
};

}  // namespace

Task settle_saves_task(SaveReply prefs_reply, assistant_writer::State assistant) {
  struct Inputs {
    SaveReply prefs;
    assistant_writer::State assistant;
  };
  auto in = std::make_shared<Inputs>(Inputs{std::move(prefs_reply), std::move(assistant)});
  return Task::step([in](platform::Shell& shell, const Task::Publish& publish) {
    auto settle = std::make_shared<Settle>();
    // The shell and publish are set before either half is wired up, because a half that has
    // nothing to wait for reports at once.
    settle->shell = &shell;
    settle->publish = publish;
    // The outer optional is empty when the writer went without answering; the inner one is empty
    // when it saved and otherwise holds its error text.
    in->prefs.on_ready([settle](std::optional<std::optional<std::string>> reply) {
      settle->done(Settle::Part::prefs, reply ? *reply : std::optional<std::string>(prefs_stopped));
    });
    // Gone and Idle report immediately, while Saving reports when its reply arrives. An idle
    // writer with unfinished work counts as an error, without it as a success.
    std::visit(
        [&](auto& state) {
          using S = std::decay_t<decltype(state)>;
          if constexpr (std::is_same_v<S, assistant_writer::Gone>) {
            settle->done(Settle::Part::assistant, assistant_stopped);
          } else if constexpr (std::is_same_v<S, assistant_writer::Saving>) {
            state.reply.on_ready([settle](std::optional<std::optional<std::string>> reply) {
              settle->done(Settle::Part::assistant, reply ? *reply : std::optional<std::string>(assistant_stopped));
            });
          } else {
            settle->done(Settle::Part::assistant,
                         state.unfinished ? std::optional<std::string>(assistant_unfinished) : std::nullopt);
          }
        },
        in->assistant);
  });
}

}  // namespace rudivedava::gui
