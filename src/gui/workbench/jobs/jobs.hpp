#pragma once
// Work that blocks never runs on the interface thread: its outcome returns
// as one message through a one-shot channel wrapped in a task.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gui/jobs/oneshot.hpp"
#include "gui/jobs/worker_result.hpp"
#include "gui/message/task.hpp"

namespace rudivedava::gui {

// The root message's form of worker_result.
Task worker_result_task(jobs::OneShot<Message>::Receiver reply, std::optional<Message> if_gone = std::nullopt);

// A settings writer's answer: nothing (saved) or the error text.
using SaveReply = jobs::OneShot<std::optional<std::string>>::Receiver;

// The assistant settings writer as the close flow finds it.
namespace assistant_writer {
struct Gone {};
struct Saving {
  SaveReply reply;
};
struct Idle {
  bool unfinished = false;
};
using State = std::variant<Gone, Saving, Idle>;
}  // namespace assistant_writer

// Yields exactly one SettingsSaved once both writers have answered: the
// preferences writer's error when it has one, else the assistant writer's.
Task settle_saves_task(SaveReply prefs_reply, assistant_writer::State assistant);

}  // namespace rudivedava::gui
