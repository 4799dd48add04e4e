#pragma once
// The workbench's event loop on the platform's shell: the one place where
// platform events, the element trees of the windows, messages, the host's
// update, tasks, widget operations, drawing, accessibility and subscriptions
// meet.
//
// - Events go first to the window's overlay layers (topmost first), then to
//   its element tree, each told whether something above already captured
//   them; then to the listening subscriptions with the captured flag.
// - Messages, from widgets, tasks and subscriptions, are queued and handled
//   in batches: each goes to the program's update; the tasks it returns run
//   their steps on the shell at once (what they publish joins the batch) and
//   their widget operations after the batch, over the tree of the window
//   they name (every window when they name none).
// - After a batch every window is viewed, diffed, laid out and titled,
//   operations walk the new trees, the subscriptions are brought in line with
//   the program's, and accessibility is published for the changed windows.
// - Drawing is by damage: each frame is recorded, compared with the frame on
//   screen, and only the rectangles that changed are repainted. Redraws that
//   time asks for (a caret blink, a fade) are timers, never polling.
// - Each window has the interface scale its program gives it: the program
//   lays out, handles events and sizes windows in the interface's units, and
//   the frame is recorded that much larger, in the shell's points.
// - Nothing a handler, a task or an operation throws leaves the loop: it is
//   handed to the program's `failed` and the loop goes on.
// Nothing here waits: every step returns at once.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/message/message.hpp"
#include "gui/platform/shell.hpp"
#include "gui/runtime/display_list.hpp"
#include "gui/runtime/scaled.hpp"
#include "gui/runtime/subscriptions/subscription.hpp"
#include "gui/message/task.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::runtime {

// The program the loop runs: the multi-window host answers these.
class Program {
 public:
  virtual ~Program() = default;
  // One message; the task of what it asks for.
  virtual Task update(Message message) = 0;
  virtual ui::Element<Message> view(WindowId window) = 0;
  virtual std::string title(WindowId window) = 0;
  virtual const Theme& theme(WindowId window) = 0;
  virtual std::vector<Subscription> subscriptions() = 0;
  // The window's interface scale: text and controls drawn this much larger.
  virtual float scale_factor(WindowId window) {
    (void)window;
    return 1.0f;
  }
  // A message handler, task step, widget operation or event handler threw
  // `what`; `window` is the window it belonged to, when the loop knows. The
  // program tells the person; the loop goes on with the next message.
  virtual Task failed(std::optional<WindowId> window, std::string what) {
    (void)window;
    (void)what;
    return {};
  }
};

// What widget operations and the accessibility bridge see of one window.
class WindowTree {
 public:
  virtual ~WindowTree() = default;
  virtual WindowId id() const = 0;
  // In the interface's units, as the tree's bounds are.
  virtual Size size() const = 0;
  // Points on the window per interface unit.
  virtual float scale() const { return 1.0f; }
  virtual const std::string& title() const = 0;
  // Walks the operation over the window's element tree, then its overlays.
  virtual void operate(Operation& operation) = 0;
  // The window's accessibility nodes: its element tree's, then its overlays',
  // as their last operate steps left them.
  virtual std::vector<platform::Node> nodes() = 0;
};

// The accessibility bridge the loop publishes through; the accessibility
// module provides it.
class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // After a pass that may have changed the window's tree; returns the
  // messages of requests the bridge held back until then.
  virtual std::vector<Message> refresh(WindowTree& window) = 0;
  // A request of the accessibility service on one of the window's nodes;
  // returns the messages it publishes.
  virtual std::vector<Message> request(WindowTree& window, const platform::Request& request) = 0;
  virtual void closed(WindowId window) = 0;
  // Input came for the window (any event but a redraw, before it is
  // handled; a view made again for what it scrolled to): its next refresh
  // follows it at once.
  virtual void input(WindowId window) { (void)window; }
  // When the window wants a refresh it held back; none when it is current.
  virtual std::optional<Instant> refresh_at(WindowId window) const {
    (void)window;
    return std::nullopt;
  }
  // What the window offered the screen reader is void (a sheet came or
  // went over it): requests held for its controls are dropped, and only
  // the next collection offers actions again.
  virtual void forget_actions(WindowId window) { (void)window; }
};

// A task's operation that walks nothing: the loop hands it to the
// accessibility bridge, which forgets what the window offered.
struct ForgetActions final : Operation {};

class Runtime final : public platform::EventHandler {
 public:
  Runtime(platform::Shell& shell, Program& program, Accessibility* accessibility = nullptr);
  ~Runtime() override;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the boot's task, then views every window and starts the
  // subscriptions.
  void start(Task boot = {});

  void on_event(const platform::Event& event) override;
  void draw(WindowId window, platform::Renderer& renderer) override;
  void draw_region(WindowId window, platform::Renderer& renderer, const std::vector<Rect>& region) override;
  bool draw_over(WindowId window, platform::Renderer& renderer, const Rect& rect) override;
  bool opaque_over(WindowId window, const Rect& rect, float scale) override;
  std::optional<std::vector<Rect>> damage(WindowId window) override;

  // Does the pending work now instead of when the posted turn comes (tests).
  void flush();
  // The clock that stamps events and frames (tests step time by hand).
  void set_clock(std::function<Instant()> clock) { clock_ = std::move(clock); }

  // What tests and tools read; frames and damage are in the shell's points.
  const DisplayList* frame(WindowId window) const;
  std::vector<Rect> pending_damage(WindowId window) const;
  std::uint64_t view_passes() const { return view_passes_; }
  WindowTree* window(WindowId window);
  const Subscriptions& subscriptions() const { return subscriptions_; }

  struct Window;

 private:
  void handle(const platform::Event& event);
  void route(Window& w, const platform::Event& event);
  void queue(Message m);
  void schedule_flush();
  // Whether a flush would do anything: messages, operations or events
  // waiting, or a window to view, draw or tell the screen reader of.
  bool work_waiting() const;
  static bool answered_at_once(const platform::WindowEvent& e);
  // A failing step is reported unless the task is itself a report's.
  void run(Task task, bool report_failure = true);
  // Hands what the exception being handled says to the program.
  void report(std::optional<WindowId> window);
  void sync_windows();
  void rebuild(Window& w);
  void collect_overlays(Window& w);
  void repaint(Window& w);
  void schedule_redraw(Window& w, std::optional<Instant> at);
  void schedule_refresh(Window& w, std::optional<Instant> at);
  // Replaces the timer with one that fires `fire` on the window at `at`.
  void retime(Window& w, platform::Shell::TimerId& timer, std::optional<Instant> at, void (*fire)(Window&));
  void update_cursor(Window& w);
  ui::Context context(Window& w);
  Window* find(WindowId id);
  // Takes the program's scale for the window; true when it changed.
  bool adopt_scale(Window& w);

  // Tasks and widgets see the shell in the interface's units.
  ScaledShell shell_;
  Program& program_;
  Accessibility* accessibility_;
  Subscriptions subscriptions_;
  std::function<Instant()> clock_;
  std::map<WindowId, std::unique_ptr<Window>> windows_;
  std::deque<Message> messages_;
  std::vector<TaskOperation> operations_;
  std::deque<platform::Event> deferred_;
  bool flushing_ = false;
  bool flush_posted_ = false;
  bool started_ = false;
  bool had_window_ = false;
  bool failure_reported_ = false;  // the windows are viewed again for it
  std::uint64_t view_passes_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace rudivedava::gui::runtime
