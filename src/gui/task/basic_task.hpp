#pragma once
// A task of any message type: work the runtime performs after an update —
// publish messages, act on windows, run a job whose outcome returns as a
// message. Tasks join in order; mapping a task rewrites every message it
// publishes, into the same type (the host tags them with the window they
// belong to) or another (a part of the window with its own messages hands
// its tasks to the root). A feature's code needs only this header; the
// root message's `Task` is in task.hpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "gui/platform/shell.hpp"
#include "gui/toolkit/records/operation.hpp"

namespace rudivedava::gui {

using WindowId = std::uint64_t;  // as the shell counts windows

// A widget operation the runtime walks over a window's widget tree: the
// window named, or the window whose update returned the task (the host tags
// it), or every window. It publishes nothing, so it is the same for every
// message type.
struct TaskOperation {
  using Make = std::function<std::unique_ptr<Operation>()>;
  std::optional<WindowId> window;
  Make make;
};

template <class Msg>
class BasicTask {
 public:
  using Publish = std::function<void(Msg)>;
  using Step = std::function<void(platform::Shell&, const Publish&)>;
  using MakeOperation = TaskOperation::Make;
  using PendingOperation = TaskOperation;

  BasicTask() = default;
  BasicTask(const BasicTask& other) : work_(other.work_ ? std::make_unique<Work>(*other.work_) : nullptr) {}
  BasicTask& operator=(const BasicTask& other) {
    if (this != &other) work_ = other.work_ ? std::make_unique<Work>(*other.work_) : nullptr;
    return *this;
  }
  BasicTask(BasicTask&&) noexcept = default;
  BasicTask& operator=(BasicTask&&) noexcept = default;

  static BasicTask none() { return {}; }
  static BasicTask message(Msg m) {
    return step([m = std::move(m)](platform::Shell&, const Publish& publish) { publish(m); });
  }
  static BasicTask step(Step s) {
    BasicTask t;
    t.work().steps.push_back(std::move(s));
    return t;
  }
  // Raises the window and gives it the keyboard focus.
  static BasicTask focus_window(WindowId window) {
    return step([window](platform::Shell& shell, const Publish&) { shell.activate(window); });
  }

  static BasicTask operation(MakeOperation make) {
    BasicTask t;
    t.work().operations.push_back({std::nullopt, std::move(make)});
    return t;
  }
  static BasicTask operation(WindowId window, MakeOperation make) {
    BasicTask t;
    t.work().operations.push_back({window, std::move(make)});
    return t;
  }

  BasicTask& join(BasicTask other) {
    // Most joins of a quiet pass bring nothing: nothing to move.
    if (other.empty()) return *this;
    if (empty()) return *this = std::move(other);
    for (auto& s : other.work_->steps) work_->steps.push_back(std::move(s));
    for (auto& o : other.work_->operations) work_->operations.push_back(std::move(o));
    return *this;
  }
  // Every message the task publishes passes through f first; the task
  // publishes what f returns.
  template <class F>
  BasicTask<std::decay_t<std::invoke_result_t<F&, Msg>>> map(F f) && {
    using To = std::decay_t<std::invoke_result_t<F&, Msg>>;
    BasicTask<To> t;
    if (empty()) return t;
    t.work().operations = std::move(work_->operations);
    // Most tasks a tick maps carry no step: nothing to wrap, nothing to keep.
    if (work_->steps.empty()) return t;
    auto shared = std::make_shared<F>(std::move(f));
    auto& steps = t.work_->steps;
    steps.reserve(work_->steps.size());
    for (auto& s : work_->steps)
      steps.push_back(
          [s = std::move(s), shared](platform::Shell& shell, const typename BasicTask<To>::Publish& publish) {
            // A step may keep its publish to answer later (a dialog, a
            // worker), so the wrapper holds copies, not references into
            // this call.
            s(shell, [publish, shared](Msg m) { publish((*shared)(std::move(m))); });
          });
    return t;
  }
  // Operations that name no window walk `window`'s tree.
  BasicTask on_window(WindowId window) && {
    if (work_)
      for (auto& o : work_->operations)
        if (!o.window) o.window = window;
    return std::move(*this);
  }
  const std::vector<PendingOperation>& operations() const {
    static const std::vector<PendingOperation> none;
    return work_ ? work_->operations : none;
  }
  bool empty() const { return !work_ || (work_->steps.empty() && work_->operations.empty()); }
  std::size_t size() const { return work_ ? work_->steps.size() + work_->operations.size() : 0; }
  // Walks each operation, in order, over the widget tree.
  void run_operations(const Walk& walk) const {
    for (const auto& o : operations()) {
      auto op = o.make();
      walk(*op);
    }
  }
  void run(platform::Shell& shell, const Publish& publish) const {
    if (!work_) return;
    for (const auto& s : work_->steps) s(shell, publish);
  }

 private:
  template <class>
  friend class BasicTask;
  // What the task does, apart from the task itself: a pass makes and joins
  // dozens of tasks that do nothing, each then a null pointer to move and drop.
  struct Work {
    std::vector<Step> steps;
    std::vector<PendingOperation> operations;
  };
  Work& work() {
    if (!work_) work_ = std::make_unique<Work>();
    return *work_;
  }
  std::unique_ptr<Work> work_;
};

}  // namespace rudivedava::gui
