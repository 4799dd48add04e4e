#pragma once
// A task: work the runtime performs after an update — publish messages, act
// on windows, run a job whose outcome returns as a message. Tasks join in
// order; mapping a task rewrites every message it publishes (the host tags
// them with the window they belong to).

#include <functional>
#include <optional>
#include <vector>

#include "gui/message/message.hpp"
#include "gui/platform/shell.hpp"
#include "gui/widget/operation.hpp"

namespace rudivedava::gui {

class Task {
 public:
  using Publish = std::function<void(Message)>;
  using Step = std::function<void(platform::Shell&, const Publish&)>;

  Task() = default;
  static Task none() { return {}; }
  static Task message(Message m) {
    return step([m = std::move(m)](platform::Shell&, const Publish& publish) { publish(m); });
  }
  static Task step(Step s) {
    Task t;
    t.steps_.push_back(std::move(s));
    return t;
  }
  // Raises the window and gives it the keyboard focus.
  static Task focus_window(WindowId window) {
    return step([window](platform::Shell& shell, const Publish&) { shell.activate(window); });
  }

  // A widget operation the runtime walks over a window's widget tree: the
  // window named, or the window whose update returned the task (the host
  // tags it), or every window.
  using MakeOperation = std::function<std::unique_ptr<Operation>()>;
  struct PendingOperation {
    std::optional<WindowId> window;
    MakeOperation make;
  };
  static Task operation(MakeOperation make) {
    Task t;
    t.operations_.push_back({std::nullopt, std::move(make)});
    return t;
  }
  static Task operation(WindowId window, MakeOperation make) {
    Task t;
    t.operations_.push_back({window, std::move(make)});
    return t;
  }

  Task& join(Task other) {
    for (auto& s : other.steps_) steps_.push_back(std::move(s));
    for (auto& o : other.operations_) operations_.push_back(std::move(o));
    return *this;
  }
  // Every message the task publishes passes through f first.
  Task map(std::function<Message(Message)> f) && {
    Task t;
    auto shared = std::make_shared<std::function<Message(Message)>>(std::move(f));
    for (auto& s : steps_)
      t.steps_.push_back([s = std::move(s), shared](platform::Shell& shell, const Publish& publish) {
        // A step may keep its publish to answer later (a dialog, a worker),
        // so the wrapper holds copies, not references into this call.
        s(shell, [publish, shared](Message m) { publish((*shared)(std::move(m))); });
      });
    t.operations_ = std::move(operations_);
    return t;
  }
  // Operations that name no window walk `window`'s tree.
  Task on_window(WindowId window) && {
    for (auto& o : operations_)
      if (!o.window) o.window = window;
    return std::move(*this);
  }
  const std::vector<PendingOperation>& operations() const { return operations_; }
  bool empty() const { return steps_.empty() && operations_.empty(); }
  std::size_t size() const { return steps_.size() + operations_.size(); }
  // Walks each operation, in order, over the widget tree.
  void run_operations(const Walk& walk) const {
    for (const auto& o : operations_) {
      auto op = o.make();
      walk(*op);
    }
  }
  void run(platform::Shell& shell, const Publish& publish) const {
    for (const auto& s : steps_) s(shell, publish);
  }

 private:
  std::vector<Step> steps_;
  std::vector<PendingOperation> operations_;
};

}  // namespace rudivedava::gui
