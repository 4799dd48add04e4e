/*
 * Implements the in-memory platform: a shaper that lays text out arithmetically, a renderer that
 * appends each call to `commands`, dialogs that answer from a queue, and a shell that keeps
 * windows in a map. Shell calls change a window's stored state at once, and the ones the handler
 * must hear of also queue an event. Nothing reaches the handler until pump() or run() drains the
 * posted jobs and the events. Timers stay outside that loop and tick only through fire_timers().
 * Only the job queue is locked, so everything else belongs to one thread.
 */
#include "gui/platform/fake/fake.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "utf8/utf8.hpp"

namespace rudivedava::gui::platform::fake {

namespace {

enum class Strong { none, left, right };

// Letters from U+00C0 up to the Hebrew block count as left, so accented Latin, Greek and Cyrillic
// do too. Whatever falls in neither test, such as digits, spaces and CJK, is none and takes its
// direction from context.
Strong strength(char32_t c) {
  if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return Strong::right;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c < 0x0590 && !(c >= 0x0300 && c <= 0x036F)))
    return Strong::left;
  return Strong::none;
}

bool combining(char32_t c) { return c >= 0x0300 && c <= 0x036F; }

struct Piece {
  std::uint32_t start;
  std::uint32_t end;
  bool rtl;
};

}  // namespace

// When shown_text gives a replacement, that replacement is what gets measured and decides an
// automatic direction; onto_source then ties the result back to the caller's text.
ShapedLine Shaper::shape(std::string_view utf8, const Font& font, Direction direction) {
  if (auto shown = shown_text(utf8))
    return onto_source(shape_plain(shown->text, font, direction), *shown, std::string(utf8));
  return shape_plain(utf8, font, direction);
}

ShapedLine Shaper::shape_plain(std::string_view utf8, const Font& font, Direction direction) {
  ShapedLine line;
  line.text = std::string(utf8);
  line.font = font;
  auto m = metrics(font);
  line.ascent = m.ascent;
  line.descent = m.descent;
  line.line_height = m.line_height;
  float advance = font.size * advance_em_;

  struct Cp {
    std::uint32_t at;
    char32_t c;
  };
  std::vector<Cp> cps;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t at = i;
    auto c = rudivedava::utf8::next_code_point(utf8, i);
    // A malformed sequence becomes U+FFFD and decoding resumes one byte after its start, so the
    // loop always advances and every code point keeps its true byte offset.
    if (!c) {
      c = 0xFFFD;
      i = at + 1;
    }
    cps.push_back({static_cast<std::uint32_t>(at), *c});
  }

  bool rtl = direction == Direction::right_to_left;
  // The first strong letter decides; text without one, such as "123", stays left to right.
  if (direction == Direction::auto_) {
    for (auto& cp : cps) {
      auto s = strength(cp.c);
      if (s != Strong::none) {
        rtl = s == Strong::right;
        break;
      }
    }
  }
  line.right_to_left = rtl;

  // Holds the byte where each grapheme starts, then the text's size as a closing entry. "e",
  // U+0301, "x" gives 0, 3, 4; empty text gives just 0. A mark at the very start has no base, so
  // it opens a grapheme itself.
  for (auto& cp : cps)
    if (!combining(cp.c) || line.graphemes.empty()) line.graphemes.push_back(cp.at);
  line.graphemes.push_back(static_cast<std::uint32_t>(utf8.size()));

  // Logical runs of one direction.
  std::vector<Piece> pieces;
  // Starting from the paragraph's direction lets leading neutrals join it. With "a", a space and
  // two Hebrew letters, the space follows the "a", giving pieces at bytes 0 to 2 and 2 to 6.
  bool current = rtl;
  for (auto& cp : cps) {
    auto s = strength(cp.c);
    bool dir = s == Strong::none ? current : s == Strong::right;
    current = dir;
    if (!pieces.empty() && pieces.back().rtl == dir)
      pieces.back().end = cp.at;
    else
      pieces.push_back({cp.at, cp.at, dir});
  }
  // The ends set above were only provisional: each piece really ends where its successor starts.
  // This must run before the reversal below, while neighbours are still in logical order.
  for (std::size_t i = 0; i < pieces.size(); ++i)
    pieces[i].end = i + 1 < pieces.size() ? pieces[i + 1].start : static_cast<std::uint32_t>(utf8.size());
  // From here the pieces run left to right as seen. Two Hebrew letters then "ab", at an advance of
  // 5, put the "ab" run at x 0 and the Hebrew run at x 10.
  if (rtl) std::reverse(pieces.begin(), pieces.end());

  float x = 0;
  for (auto& p : pieces) {
    GlyphRun run;
    run.pixel_size = font.size;
    run.right_to_left = p.rtl;
    // Runs against the paragraph's direction sit one level above it.
    run.level = rtl ? (p.rtl ? 1 : 2) : (p.rtl ? 1 : 0);
    run.start = p.start;
    run.end = p.end;
    run.x = x;
    std::vector<Cp> mine;
    for (auto& cp : cps)
      if (cp.at >= p.start && cp.at < p.end) mine.push_back(cp);
    // Glyphs are also stored left to right, so the last letter of a right-to-left run comes first,
    // at pen 0.
    if (p.rtl) std::reverse(mine.begin(), mine.end());
    float pen = 0;
    for (auto& cp : mine) {
      // Marks sit on their base and take no room.
      float a = combining(cp.c) ? 0 : advance;
      // The glyph points to its grapheme's byte, not its own, so a mark shares its base's. The
      // lookup needs line.graphemes already complete.
      auto g = grapheme_byte(line, grapheme_index(line, cp.at));
      run.glyphs.push_back({static_cast<std::uint32_t>(cp.c), pen, 0, a, static_cast<std::uint32_t>(g)});
      pen += a;
    }
    run.width = pen;
    x += pen;
    line.runs.push_back(std::move(run));
  }
  line.width = x;
  return line;
}

// At size 16 with the default advance: ascent 12.8, descent 3.2, line height 20, advance 8.
FontMetrics Shaper::metrics(const Font& font) {
  return {font.size * 0.8f, font.size * 0.2f, font.size * 1.25f, font.size * advance_em_};
}

void Renderer::fill_rect(const Rect& rect, const Color& fill, float radius) {
  commands.push_back(draw::FillRect{rect, fill, radius});
}
void Renderer::stroke_rect(const Rect& rect, const Border& border) { commands.push_back(draw::StrokeRect{rect, border}); }
void Renderer::draw_text(const ShapedLine& line, Point origin, const Color& color) {
  commands.push_back(draw::Text{line.text, origin, color, line.font});
}
// Only the dimensions are kept, so the record does not hold on to the pixels.
void Renderer::draw_image(const Image& image, const Rect& target, float opacity) {
  commands.push_back(draw::DrawImage{target, opacity, image.width, image.height});
}
void Renderer::draw_polyline(const std::vector<Point>& points, const Color& color, float width) {
  commands.push_back(draw::Polyline{points, color, width});
}
void Renderer::draw_shape(const Shape& shape) { commands.push_back(draw::DrawShape{shape}); }
void Renderer::draw_gpu_picture(const gpu::Primitive& picture) { commands.push_back(draw::GpuPicture{picture}); }
void Renderer::push_clip(const Rect& rect) { commands.push_back(draw::PushClip{rect}); }
void Renderer::pop_clip() { commands.push_back(draw::PopClip{}); }
void Renderer::push_translate(Point offset) { commands.push_back(draw::PushTranslate{offset}); }
void Renderer::pop_translate() { commands.push_back(draw::PopTranslate{}); }

std::vector<std::string> Renderer::texts() const {
  std::vector<std::string> out;
  for (auto& t : all<draw::Text>()) out.push_back(t.text);
  return out;
}

// Replays the commands while tracking the current translation; clips are ignored, so a clipped box
// is still listed. A text's line gives no position, unlike those of boxes.
std::vector<std::string> Renderer::drawn_within(const Rect& region) const {
  // Commands are recorded as given: a scroll area's content is placed by
  // the translations around it.
  std::vector<Point> shifts{{0, 0}};
  // Reads the top of `shifts` at the time of the call, so each box gets the translation in force
  // at its command.
  const auto placed = [&](Rect r) {
    r.x += shifts.back().x;
    r.y += shifts.back().y;
    return r;
  };
  const auto inside = [&](const Rect& r) {
    return r.x >= region.x && r.y >= region.y && r.right() <= region.right() && r.bottom() <= region.bottom();
  };
  const auto colour = [](Color c) { return fmt::format("{:.3f},{:.3f},{:.3f},{:.3f}", c.r, c.g, c.b, c.a); };
  std::vector<std::string> out;
  for (const auto& c : commands) {
    // Each entry is the sum of all open translations: inside (0, -30), a further (5, 0) stores (5,
    // -30), and popping returns to (0, -30).
    if (const auto* p = std::get_if<draw::PushTranslate>(&c))
      shifts.push_back({shifts.back().x + p->offset.x, shifts.back().y + p->offset.y});
    if (std::holds_alternative<draw::PopTranslate>(c) && shifts.size() > 1) shifts.pop_back();
    if (const auto* f = std::get_if<draw::FillRect>(&c)) {
      if (const Rect r = placed(f->rect); inside(r))
        out.push_back(fmt::format("fill {} {} {} {} {}", r.x, r.y, r.width, r.height, colour(f->color)));
    }
    if (const auto* s = std::get_if<draw::StrokeRect>(&c)) {
      if (const Rect r = placed(s->rect); inside(r))
        out.push_back(fmt::format("stroke {} {} {} {} {} {}", r.x, r.y, r.width, r.height, s->border.width,
                                  colour(s->border.color)));
    }
    if (const auto* t = std::get_if<draw::Text>(&c)) {
      if (const Rect r = placed({t->origin.x, t->origin.y, 0, 0}); region.contains({r.x, r.y}))
        out.push_back(fmt::format("text {} {}", t->text, colour(t->color)));
    }
  }
  return out;
}

// `done` runs before this returns. The answer leaves the queue first, so a dialog asked from
// within `done` gets the next one.
void Dialogs::ask_file(WindowId, const FileDialog& dialog, std::function<void(std::optional<std::string>)> done) {
  asked.push_back(dialog);
  std::optional<std::string> answer;
  if (!answers.empty()) {
    answer = answers.front();
    answers.pop_front();
  }
  done(std::move(answer));
}

// The window starts inactive; focus comes only from activate(). Ids count up and are not reused
// after a close.
WindowId Shell::open_window(const WindowSettings& settings) {
  WindowId id = next_id_++;
  FakeWindow w;
  w.settings = settings;
  w.size = settings.size;
  w.position = settings.position;
  if (settings.min_size.width > 0 || settings.min_size.height > 0) w.min_size = settings.min_size;
  w.mode = settings.visible ? WindowMode::windowed : WindowMode::hidden;
  windows_[id] = w;
  events_.push_back({id, Opened{settings.position, settings.size}});
  return id;
}

// Closing an unknown or already closed window queues nothing. Events queued earlier for the window
// are still delivered, ahead of Closed.
void Shell::close_window(WindowId window) {
  if (windows_.erase(window)) events_.push_back({window, Closed{}});
}

std::vector<WindowId> Shell::windows() const {
  std::vector<WindowId> ids;
  for (auto& [id, w] : windows_) ids.push_back(id);
  return ids;
}

// The pointer stays valid while other windows open and close, as map nodes do not move, but not
// past this window's own close.
const FakeWindow* Shell::window(WindowId id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}
FakeWindow* Shell::window(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}

void Shell::set_title(WindowId window, const std::string& title) {
  if (auto w = this->window(window)) w->settings.title = title;
}
void Shell::resize(WindowId window, Size size) {
  if (auto w = this->window(window)) {
    w->size = size;
    events_.push_back({window, Resized{size}});
  }
}
void Shell::move(WindowId window, Point position) {
  if (auto w = this->window(window)) {
    w->position = position;
    events_.push_back({window, Moved{position}});
  }
}
void Shell::set_mode(WindowId window, WindowMode mode) {
  if (auto w = this->window(window)) w->mode = mode;
}
std::optional<WindowMode> Shell::mode(WindowId window) const {
  if (auto w = this->window(window)) return w->mode;
  return std::nullopt;
}
// At most one window is active: the previous one gets FocusLost before this one gets FocusGained.
// Activating the active window again queues nothing.
void Shell::activate(WindowId window) {
  auto w = this->window(window);
  if (!w || w->active) return;
  for (auto& [id, other] : windows_) {
    if (other.active) {
      other.active = false;
      events_.push_back({id, FocusLost{}});
    }
  }
  w->active = true;
  if (w->mode == WindowMode::hidden) w->mode = WindowMode::windowed;
  events_.push_back({window, FocusGained{}});
}
std::optional<Size> Shell::size(WindowId window) const {
  if (auto w = this->window(window)) return w->size;
  return std::nullopt;
}
std::optional<Point> Shell::position(WindowId window) const {
  if (auto w = this->window(window)) return w->position;
  return std::nullopt;
}
std::optional<float> Shell::scale_factor(WindowId window) const {
  if (auto w = this->window(window)) return w->scale;
  return std::nullopt;
}
std::optional<std::chrono::nanoseconds> Shell::refresh_interval(WindowId window) const {
  if (auto w = this->window(window)) return w->refresh;
  return std::nullopt;
}
std::optional<bool> Shell::occluded(WindowId window) const {
  if (auto w = this->window(window)) return w->occluded;
  return std::nullopt;
}
// Counts the request only; drawing happens when draw() is called.
void Shell::request_redraw(WindowId window) {
  if (auto w = this->window(window)) ++w->redraws_requested;
}
void Shell::set_cursor(WindowId window, CursorShape shape) {
  if (auto w = this->window(window)) w->cursor = shape;
}
void Shell::set_ime_area(WindowId window, std::optional<Rect> caret) {
  if (auto w = this->window(window)) w->ime_area = caret;
}

void Shell::post(std::function<void()> job) {
  std::lock_guard lock(posted_lock_);
  posted_.push_back(std::move(job));
}

// Jobs go before events, and the job queue is checked again after each delivery. Work added by a
// job or by the handler is therefore handled in the same call, which ends once both queues are
// empty.
std::size_t Shell::pump(EventHandler& handler) {
  std::size_t n = 0;
  for (;;) {
    std::function<void()> job;
    {
      // The lock covers only the removal. The job runs unlocked because it may call post(), which
      // takes the same non-recursive mutex.
      std::lock_guard lock(posted_lock_);
      if (!posted_.empty()) {
        job = std::move(posted_.front());
        posted_.pop_front();
      }
    }
    if (job) {
      job();
      ++n;
      continue;
    }
    if (events_.empty()) break;
    auto e = std::move(events_.front());
    events_.pop_front();
    handler.on_event(e);
    ++n;
  }
  return n;
}

// Clears an earlier quit() on entry and tests for a new one only between pumps, so what is already
// queued at quit() is still delivered.
void Shell::run(EventHandler& handler) {
  quitting_ = false;
  while (!quitting_ && pump(handler) > 0) {
  }
}

// An unknown window still reaches the handler, with a scale of 1.
Renderer Shell::draw(EventHandler& handler, WindowId window) {
  Renderer r(this->window(window) ? this->window(window)->scale : 1.0f);
  handler.draw(window, r);
  return r;
}

Shell::TimerId Shell::start_timer(std::chrono::milliseconds interval, std::function<void()> tick) {
  auto id = next_timer_++;
  timers_[id] = {interval, std::move(tick)};
  return id;
}
void Shell::stop_timer(TimerId timer) { timers_.erase(timer); }
void Shell::fire_timers() {
  // Ticks may start or stop timers, so the ids are copied first and looked up again one by one. A
  // timer stopped by an earlier tick is skipped, and one started by a tick waits for the next
  // call.
  std::vector<TimerId> ids;
  for (auto& [id, t] : timers_) ids.push_back(id);
  for (auto id : ids)
    if (auto it = timers_.find(id); it != timers_.end()) {
      auto tick = it->second.second;  // a tick may stop its own timer
      tick();
    }
}
std::vector<std::chrono::milliseconds> Shell::timer_intervals() const {
  std::vector<std::chrono::milliseconds> out;
  for (auto& [id, t] : timers_) out.push_back(t.first);
  return out;
}

}  // namespace rudivedava::gui::platform::fake
