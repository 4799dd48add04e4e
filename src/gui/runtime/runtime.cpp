#include "gui/runtime/runtime.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "gui/toolkit/ui/kept.hpp"

namespace rudivedava::gui::runtime {

namespace {

// Messages handled in one turn at most; the rest wait for the next turn, so
// a task that keeps publishing cannot hold the interface thread.
constexpr std::size_t kBatch = 10'000;

bool is_pointer(const platform::WindowEvent& e) {
  return std::holds_alternative<platform::PointerMoved>(e) || std::holds_alternative<platform::ButtonPressed>(e) ||
         std::holds_alternative<platform::ButtonReleased>(e) || std::holds_alternative<platform::PointerLeft>(e);
}

}  // namespace

struct Runtime::Window final : WindowTree {
  Runtime* runtime = nullptr;
  WindowId window = 0;
  ui::Element<Message> root;
  ui::Tree tree;
  ui::Node node;
  std::vector<ui::Overlay<Message>> overlays;
  std::vector<ui::Node> overlay_nodes;
  Size window_size;              // in the interface's units
  float interface_scale = 1;     // the program's scale for it
  std::string window_title;
  bool title_set = false;
  const Theme* theme = nullptr;
  // The last frame recorded, the one the window shows since its last
  // paint, and the one it showed before the paint under way (the shell
  // asks for the damage as a paint starts).
  std::shared_ptr<const DisplayList> shown = std::make_shared<const DisplayList>();
  std::shared_ptr<const DisplayList> painted, under;
  std::vector<Rect> damage;      // changed since the last paint
  bool full = true;              // the next paint covers the whole window
  bool dirty = true;             // wants a view pass
  bool redraw = false;           // wants drawing again
  bool operated = false;         // an operation walked it since the last refresh
  bool touched = false;          // its widgets took an event since the last refresh
  bool layers_current = false;   // the layers were collected after anything last reached the states
  std::optional<Instant> redraw_at;
  platform::Shell::TimerId timer = 0;
  std::optional<Instant> refresh_at;       // a held-back accessibility refresh
  platform::Shell::TimerId refresh_timer = 0;
  std::optional<Point> pointer;
  std::optional<platform::CursorShape> cursor;
  std::optional<Rect> ime;

  WindowId id() const override { return window; }
  Size size() const override { return window_size; }
  float scale() const override { return interface_scale; }
  const std::string& title() const override { return window_title; }
  void operate(Operation& op) override {
    layers_current = false;
    auto ctx = runtime->context(*this);
    if (root) root->operate(tree, node, op, ctx);
    for (std::size_t i = 0; i < overlays.size() && i < overlay_nodes.size(); ++i)
      overlays[i].element->operate(*overlays[i].tree, overlay_nodes[i], op, ctx);
  }
  std::vector<platform::Node> nodes() override {
    std::vector<platform::Node> out;
    if (root) root->accessibility(tree, node, out);
    for (std::size_t i = 0; i < overlays.size() && i < overlay_nodes.size(); ++i)
      overlays[i].element->accessibility(*overlays[i].tree, overlay_nodes[i], out);
    return out;
  }
};

Runtime::Runtime(platform::Shell& shell, Program& program, Accessibility* accessibility)
    : shell_(shell),
      program_(program),
      accessibility_(accessibility),
      subscriptions_(shell_, [this](Message m) {
        queue(std::move(m));
        schedule_flush();
      }),
      clock_([] { return std::chrono::steady_clock::now(); }) {}

Runtime::~Runtime() {
  *alive_ = false;
  for (auto& [id, w] : windows_)
    if (w->timer) shell_.stop_timer(w->timer);
}

void Runtime::start(Task boot) {
  started_ = true;
  // The windows open before the loop starts size themselves in the
  // interface's units from the first task on.
  sync_windows();
  run(std::move(boot));
  subscriptions_.update(program_.subscriptions());
  flush();
}

ui::Context Runtime::context(Window& w) {
  ui::Context c{shell_.shaper(), w.theme ? *w.theme : style::theme_for(true, false, false), &shell_.clipboard(), clock_()};
  c.shell = &shell_;
  c.window = w.window;
  return c;
}

Runtime::Window* Runtime::find(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

WindowTree* Runtime::window(WindowId id) { return find(id); }

const DisplayList* Runtime::frame(WindowId id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second->shown.get();
}

std::vector<Rect> Runtime::pending_damage(WindowId id) const {
  auto it = windows_.find(id);
  if (it == windows_.end()) return {};
  if (it->second->full) {
    const Window& w = *it->second;
    return {{0, 0, w.window_size.width * w.interface_scale, w.window_size.height * w.interface_scale}};
  }
  return it->second->damage;
}

void Runtime::queue(Message m) { messages_.push_back(std::move(m)); }

void Runtime::schedule_flush() {
  if (flush_posted_ || flushing_) return;
  flush_posted_ = true;
  std::weak_ptr<bool> alive = alive_;
  shell_.post([this, alive] {
    if (auto a = alive.lock(); a && *a) {
      flush_posted_ = false;
      flush();
    }
  });
}

void Runtime::run(Task task, bool report_failure) {
  if (task.empty()) return;
  // Steps may publish later (a worker's answer): each message asks for a turn.
  try {
    task.run(shell_, [this](Message m) {
      queue(std::move(m));
      schedule_flush();
    });
  } catch (...) {
    if (report_failure) report(std::nullopt);
  }
  for (const auto& op : task.operations()) operations_.push_back(op);
}

void Runtime::report(std::optional<WindowId> window) {
  std::string what = "an unknown failure";
  try {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  // A report that fails in turn is dropped rather than reported again.
  Task told;
  try {
    ui::note_program_change();
    told = program_.failed(window, std::move(what));
  } catch (...) {
    return;
  }
  run(std::move(told), false);
  // What the program shows of it comes with the next view pass.
  failure_reported_ = true;
  schedule_flush();
}

void Runtime::on_event(const platform::Event& event) {
  // A task step that opens or closes a window may make the shell report it
  // at once; it waits until the batch is done.
  if (flushing_) {
    deferred_.push_back(event);
    return;
  }
  try {
    handle(event);
  } catch (...) {
    report(event.window);
  }
  if (!work_waiting()) return;
  // A key or a button is answered in the turn that brought it: its frame
  // is asked for now, not after one more turn of the loop. Pointer motion
  // and wheels come in bursts, and wait for the turn to gather them.
  if (started_ && answered_at_once(event.event))
    flush();
  else
    schedule_flush();
}

bool Runtime::answered_at_once(const platform::WindowEvent& e) {
  using namespace platform;
  return std::holds_alternative<KeyPress>(e) || std::holds_alternative<KeyRelease>(e) ||
         std::holds_alternative<ButtonPressed>(e) || std::holds_alternative<ButtonReleased>(e) ||
         std::holds_alternative<Commit>(e);
}

bool Runtime::work_waiting() const {
  if (!messages_.empty() || !operations_.empty() || !deferred_.empty() || failure_reported_) return true;
  for (const auto& [id, w] : windows_)
    if (w->dirty || w->redraw || w->operated || w->touched) return true;
  return false;
}

void Runtime::handle(const platform::Event& raw) {
  using namespace platform;
  if (!find(raw.window) && shell_.size(raw.window)) sync_windows();
  // Widgets and subscriptions meet sizes and positions in the interface's units.
  const platform::Event event = in_interface_units(raw, shell_.scale(raw.window));
  if (accessibility_ && !std::holds_alternative<RedrawRequested>(event.event)) accessibility_->input(event.window);
  if (const auto* request = std::get_if<Request>(&event.event)) {
    if (auto* w = find(event.window); w && accessibility_) {
      for (auto& m : accessibility_->request(*w, *request)) queue(std::move(m));
      w->redraw = w->operated = true;  // the widget carries the request out on its next operate step
      w->layers_current = false;
    }
    return;
  }
  if (std::holds_alternative<Closed>(event.event)) {
    if (auto* w = find(event.window)) {
      if (w->timer) shell_.stop_timer(w->timer);
      if (w->refresh_timer) shell_.stop_timer(w->refresh_timer);
      windows_.erase(event.window);
      if (accessibility_) accessibility_->closed(event.window);
    }
    shell_.forget(event.window);
    for (auto& m : subscriptions_.listen(event, false)) queue(std::move(m));
    if (had_window_ && shell_.windows().empty()) shell_.quit();  // the last window closed
    return;
  }
  Window* w = find(event.window);
  if (w) {
    // A new size or scale lays the window out again and repaints it whole.
    const bool rescaled = std::holds_alternative<Rescaled>(event.event);
    if (rescaled || ((std::holds_alternative<Opened>(event.event) || std::holds_alternative<Resized>(event.event)) &&
                     !(shell_.size(event.window).value_or(Size{}) == w->window_size))) {
      w->dirty = true;
      w->full = true;
    }
    route(*w, event);
  } else {
    for (auto& m : subscriptions_.listen(event, false)) queue(std::move(m));
  }
}

void Runtime::route(Window& w, const platform::Event& event) {
  using namespace platform;
  w.layers_current = false;
  auto ctx = context(w);
  Outcome<Message> out;
  if (w.root) {
    for (std::size_t i = w.overlays.size(); i-- > 0;) {
      if (i >= w.overlay_nodes.size()) continue;
      ui::merge(out, w.overlays[i].element->update(*w.overlays[i].tree, event.event, w.overlay_nodes[i], ctx,
                                                   out.captured));
    }
    ui::merge(out, w.root->update(w.tree, event.event, w.node, ctx, out.captured));
  }
  for (auto& m : out.published) queue(std::move(m));
  for (auto& m : subscriptions_.listen(event, out.captured)) queue(std::move(m));
  if (out.redraw || out.captured) w.redraw = w.touched = true;
  if (const auto* m = std::get_if<PointerMoved>(&event.event)) w.pointer = Point{m->x, m->y};
  if (const auto* p = std::get_if<ButtonPressed>(&event.event)) w.pointer = Point{p->x, p->y};
  if (std::holds_alternative<PointerLeft>(event.event)) w.pointer.reset();
  if (is_pointer(event.event)) update_cursor(w);
  if (std::holds_alternative<RedrawRequested>(event.event)) {
    const auto frames = subscriptions_.frame_windows();
    if (std::find(frames.begin(), frames.end(), w.window) != frames.end()) shell_.request_redraw(w.window);
  }
}

void Runtime::update_cursor(Window& w) {
  std::optional<platform::CursorShape> shape;
  if (w.pointer && w.root) {
    auto ctx = context(w);
    for (std::size_t i = w.overlays.size(); i-- > 0 && !shape;)
      if (i < w.overlay_nodes.size())
        shape = w.overlays[i].element->mouse_interaction(*w.overlays[i].tree, w.overlay_nodes[i], *w.pointer, ctx);
    if (!shape) shape = w.root->mouse_interaction(w.tree, w.node, *w.pointer, ctx);
  }
  const auto wanted = shape.value_or(platform::CursorShape::arrow);
  if (w.cursor != wanted) {
    w.cursor = wanted;
    shell_.set_cursor(w.window, wanted);
  }
}

void Runtime::sync_windows() {
  const auto open = shell_.windows();
  for (auto id : open) {
    if (windows_.count(id)) continue;
    auto w = std::make_unique<Window>();
    w->runtime = this;
    w->window = id;
    // A window a task opened keeps the scale it opened with until the
    // program owns it; one opened before the loop takes the program's.
    if (!shell_.knows(id)) shell_.set_scale(id, program_.scale_factor(id));
    w->interface_scale = shell_.scale(id);
    w->window_size = shell_.size(id).value_or(Size{});
    windows_.emplace(id, std::move(w));
    had_window_ = true;
  }
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (std::find(open.begin(), open.end(), it->first) == open.end()) {
      if (it->second->timer) shell_.stop_timer(it->second->timer);
      if (accessibility_) accessibility_->closed(it->first);
      shell_.forget(it->first);
      it = windows_.erase(it);
    } else {
      ++it;
    }
  }
}

void Runtime::flush() {
  if (flushing_) return;
  flushing_ = true;
  bool handled = false;
  for (std::size_t n = 0; n < kBatch && !messages_.empty(); ++n) {
    Message m = std::move(messages_.front());
    messages_.pop_front();
    const auto* to = m.get<msg::ForWindow>();
    const std::optional<WindowId> window = to ? std::optional<WindowId>(to->window) : std::nullopt;
    try {
      ui::note_program_change();
      run(program_.update(std::move(m)));
    } catch (...) {
      report(window);
    }
    handled = true;
  }
  sync_windows();
  if (handled)
    for (auto& [id, w] : windows_) w->dirty = true;
  for (auto& [id, w] : windows_)
    if (w->dirty) rebuild(*w);
  auto operations = std::move(operations_);
  operations_.clear();
  for (const auto& op : operations) {
    for (auto& [id, w] : windows_) {
      if (op.window && *op.window != id) continue;
      try {
        auto walk = op.make();
        if (dynamic_cast<const ForgetActions*>(walk.get())) {
          if (accessibility_) accessibility_->forget_actions(id);
        } else {
          w->operate(*walk);
        }
      } catch (...) {
        report(id);
      }
      w->redraw = w->operated = true;
    }
  }
  if (handled && started_) subscriptions_.update(program_.subscriptions());
  for (auto& [id, w] : windows_) {
    // A key that moved a caret or opened a menu changes what a screen reader
    // is told as much as a message does; a layer it opened (a pick list's
    // menu) is laid out first, so its rows are published where they show.
    if (accessibility_ && (w->dirty || w->operated || w->touched)) {
      if (w->operated || w->touched) collect_overlays(*w);
      for (auto& m : accessibility_->refresh(*w)) queue(std::move(m));
      schedule_refresh(*w, accessibility_->refresh_at(id));
    }
    if (w->dirty || w->redraw) repaint(*w);
    w->dirty = w->redraw = w->operated = w->touched = w->layers_current = false;
  }
  flushing_ = false;
  while (!deferred_.empty()) {
    auto e = std::move(deferred_.front());
    deferred_.pop_front();
    try {
      handle(e);
    } catch (...) {
      report(e.window);
    }
  }
  if (std::exchange(failure_reported_, false))
    for (auto& [id, w] : windows_) w->dirty = true;
  bool again = !messages_.empty() || !operations_.empty();
  for (auto& [id, w] : windows_) again = again || w->dirty || w->redraw;
  if (again) schedule_flush();
}

bool Runtime::adopt_scale(Window& w) {
  shell_.set_scale(w.window, program_.scale_factor(w.window));
  const float s = shell_.scale(w.window);
  if (s == w.interface_scale) return false;
  w.interface_scale = s;
  w.full = true;
  return true;
}

void Runtime::rebuild(Window& w) {
  ++view_passes_;
  w.overlays.clear();  // they point into states the diff may move
  w.overlay_nodes.clear();
  const bool rescaled = adopt_scale(w);
  w.window_size = shell_.size(w.window).value_or(w.window_size);
  if (rescaled) {
    // The same points hold fewer or more units: the program learns the
    // window's new size as it learns of a resize.
    for (auto& m : subscriptions_.listen({w.window, platform::Resized{w.window_size}}, false)) queue(std::move(m));
  }
  w.theme = &program_.theme(w.window);
  w.root = program_.view(w.window);
  auto ctx = context(w);
  {
    // Content made at layout is matched there: the carry lasts through it.
    ui::KeyboardCarry carry(w.tree);
    ui::diff(w.tree, *w.root);
    w.node = w.root->layout(w.tree, {{0, 0}, w.window_size}, ctx);
  }
  ui::place(w.node);
  auto title = program_.title(w.window);
  if (!w.title_set || title != w.window_title) {
    shell_.set_title(w.window, title);
    w.window_title = std::move(title);
    w.title_set = true;
  }
  collect_overlays(w);
}

void Runtime::collect_overlays(Window& w) {
  w.overlays.clear();
  w.overlay_nodes.clear();
  if (!w.root) return;
  auto ctx = context(w);
  w.root->overlay(w.tree, w.node, ctx, w.overlays);
  for (auto& o : w.overlays) {
    ui::KeyboardCarry carry(*o.tree);
    ui::diff(*o.tree, *o.element);
    ui::Node n = o.element->layout(*o.tree, {{0, 0}, w.window_size}, ctx);
    ui::place(n);
    w.overlay_nodes.push_back(std::move(n));
  }
  w.layers_current = true;
}

void Runtime::repaint(Window& w) {
  if (!w.root) return;
  // Widget state may have opened or closed a layer since the view pass.
  if (!w.layers_current) collect_overlays(w);
  std::optional<ui::Context> ctx;
  auto record = [&] {
    ctx.emplace(context(w));
    Recorder recorder(shell_.scale_factor(w.window).value_or(1.0f));
    // The frame is kept in points, so damage and repaints need no scale.
    ScaledRenderer scaled(recorder, w.interface_scale);
    platform::Renderer& target = w.interface_scale == 1.0f ? static_cast<platform::Renderer&>(recorder) : scaled;
    w.root->draw(w.tree, w.node, *ctx, target);
    for (std::size_t i = 0; i < w.overlays.size() && i < w.overlay_nodes.size(); ++i)
      w.overlays[i].element->draw(*w.overlays[i].tree, w.overlay_nodes[i], *ctx, target);
    return recorder.take();
  };
  DisplayList next = record();
  if (ctx->rebuild_wanted) {
    // Scrolled past what the last view pass made: made again for where it
    // shows now and drawn once more, so no frame shows the gap.
    rebuild(w);
    next = record();
    if (accessibility_) {
      if (w.touched || w.operated) accessibility_->input(w.window);
      for (auto& m : accessibility_->refresh(w)) queue(std::move(m));
      schedule_refresh(w, accessibility_->refresh_at(w.window));
    }
  }
  if (!w.full) {
    for (auto& r : runtime::damage(*w.shown, next)) w.damage.push_back(r);
    w.damage = merge_rects(std::move(w.damage));
  }
  w.shown = std::make_shared<const DisplayList>(std::move(next));
  if (w.full || !w.damage.empty()) shell_.request_redraw(w.window);
  if (ctx->input_method_area != w.ime) {
    w.ime = ctx->input_method_area;
    shell_.set_ime_area(w.window, w.ime);
  }
  schedule_redraw(w, ctx->next_redraw);
  update_cursor(w);
}

void Runtime::retime(Window& w, platform::Shell::TimerId& timer, std::optional<Instant> at, void (*fire)(Window&)) {
  if (timer) {
    // Stopped from its own tick, a timer must not be destroyed while it runs.
    const auto old = timer;
    std::weak_ptr<bool> alive = alive_;
    shell_.post([this, alive, old] {
      if (auto a = alive.lock(); a && *a) shell_.stop_timer(old);
    });
    timer = 0;
  }
  if (!at) return;
  const auto wait = std::max(std::chrono::milliseconds(1),
                             std::chrono::ceil<std::chrono::milliseconds>(*at - clock_()));
  const WindowId id = w.window;
  std::weak_ptr<bool> alive = alive_;
  timer = shell_.start_timer(wait, [this, alive, id, fire] {
    if (auto a = alive.lock(); !a || !*a) return;
    if (auto* target = find(id)) {
      fire(*target);
      schedule_flush();
    }
  });
}

void Runtime::schedule_refresh(Window& w, std::optional<Instant> at) {
  if (at == w.refresh_at) return;
  w.refresh_at = at;
  retime(w, w.refresh_timer, at, [](Window& t) { t.operated = true; });  // refreshed in the next pass
}

void Runtime::schedule_redraw(Window& w, std::optional<Instant> at) {
  if (at == w.redraw_at && w.timer) return;
  w.redraw_at = at;
  retime(w, w.timer, at, [](Window& t) {
    t.redraw = true;
    t.redraw_at.reset();
  });
}

void Runtime::draw(WindowId id, platform::Renderer& renderer) {
  auto* w = find(id);
  if (!w) return;
  replay(*w->shown, renderer);
  w->damage.clear();
  w->full = false;
  w->painted = w->shown;
  w->under.reset();
}

void Runtime::draw_region(WindowId id, platform::Renderer& renderer, const std::vector<Rect>& region) {
  auto* w = find(id);
  if (!w) return;
  replay(*w->shown, renderer, &region);
  w->damage.clear();
  w->full = false;
}

bool Runtime::draw_over(WindowId id, platform::Renderer& renderer, const Rect& rect) {
  auto* w = find(id);
  if (!w || !w->under) return false;
  const auto from = drawn_over(*w->under, *w->shown, rect);
  if (!from) return false;
  const std::vector<Rect> region{rect};
  replay(*w->shown, renderer, &region, *from);
  w->damage.clear();
  w->full = false;
  return true;
}

bool Runtime::opaque_over(WindowId id, const Rect& rect, float scale) {
  auto* w = find(id);
  return w && w->shown && hides_under(*w->shown, rect, scale);
}

std::optional<std::vector<Rect>> Runtime::damage(WindowId id) {
  auto* w = find(id);
  if (!w || w->full) return std::nullopt;
  // A paint of the damage starts: what the window showed is under it.
  w->under = w->painted;
  w->painted = w->shown;
  return w->damage;
}

}  // namespace rudivedava::gui::runtime
