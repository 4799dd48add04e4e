/*
 * Turns key presses and numbered events into moves of a small menu-bar state machine. `key_press`
 * and `key_release` only translate keys into events and leave the state unchanged; `update` then
 * makes the menus for the window as it is now and passes the event to `State::handle`, which gives
 * back a command when an enabled item is chosen. The state holds indices into menus that are made
 * anew, not pointers, so an index has to be checked against the list of the moment. A sheet over
 * the window resets the state before an event can reach the handler.
 */
#include "gui/menus/desktop/desktop.hpp"

#include <algorithm>
#include <memory>

#include "gui/toolkit/ui/ui.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui::menus::desktop {

std::size_t mnemonic_at(std::string_view title) {
  // Characters are walked whole, so a letter inside another's bytes never counts.
  for (std::size_t i = 0; i < title.size();) {
    // The decoder moves `i` on, so the character's first byte is kept before the call. For "Éd"
    // the answer is 2, since É takes two bytes.
    const std::size_t at = i;
    const auto c = utf8::next_code_point(title, i);
    // Bytes that decode to nothing are passed over like other non-letters; the loop relies on the
    // call above advancing `i` for them too.
    if (c && ((*c >= U'a' && *c <= U'z') || (*c >= U'A' && *c <= U'Z'))) return at;
  }
  return title.size();
}

namespace {

using Items = std::vector<std::optional<Item>>;

// Separators are empty slots in the list, so this one test makes the moves and choices pass over
// both them and disabled items.
bool usable(const std::optional<Item>& item) { return item && item->enabled; }

std::optional<std::size_t> first_enabled(const Items& items) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (usable(items[i])) return i;
  return std::nullopt;
}

std::optional<std::size_t> last_enabled(const Items& items) {
  // The decrement sits in the test, so the unsigned index stays in range in the body: size 3
  // visits 2, 1, 0, and an empty list ends at once.
  for (std::size_t i = items.size(); i-- > 0;)
    if (usable(items[i])) return i;
  return std::nullopt;
}

// The next (or previous) enabled item after `from`, round the list.
std::optional<std::size_t> step_enabled(const Items& items, std::size_t from, bool forward) {
  const std::size_t n = items.size();
  // `k` runs up to `n`, so `from` itself is tried last and a lone enabled item keeps the
  // highlight. An empty list skips the loop, and with it the division by zero in `% n`.
  for (std::size_t k = 1; k <= n; ++k) {
    // Going back, `n` is added before `k` is taken off, which keeps the unsigned sum from
    // wrapping: with n = 5, from = 1 and k = 3 it is (1 + 5 - 3) % 5 = 3.
    const std::size_t i = forward ? (from + k) % n : (from + n - k % n) % n;
    if (usable(items[i])) return i;
  }
  return std::nullopt;
}

// The first ASCII letter of a title, lower-cased; none without one.
std::optional<char32_t> first_letter(std::string_view title) {
  const std::size_t at = mnemonic_at(title);
  if (at >= title.size()) return std::nullopt;
  // One byte is the whole character here, because `mnemonic_at` stops only at ASCII letters.
  const char c = title[at];
  return static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

char32_t lower(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool letter(std::uint32_t k) { return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z'); }
// Codes from F1 upward count as named keys, so this depends on the characters' codes lying below
// F1.
bool named(std::uint32_t k) { return k >= keys::code::F1; }

// A shortcut matches a key equivalent: key, Ctrl (command) and the macOS
// control flag always; option and shift for letters and named keys, only
// option for other characters (shift is how the layout reaches them).
bool shortcut_matches(const keys::Chord& key, const Event& e) {
  // Letters compare without case, so a chord on 'z' also meets an event that carries 'Z'; the
  // shift flag is judged separately below.
  const bool same_key = key.key == e.index || (letter(key.key) && letter(e.index) && lower(key.key) == lower(e.index));
  if (!same_key || key.command != e.command || key.control != e.control || key.option != e.option) return false;
  // For 'z' the flag must agree, which keeps Ctrl+Z apart from Ctrl+Shift+Z; for '+' it is
  // ignored.
  return (letter(key.key) || named(key.key)) ? key.shift == e.shift : true;
}

// Snaps the drop-down's scroll area to a fraction of its range.
class SnapToFraction final : public gui::Operation {
 public:
  SnapToFraction(WidgetId id, float fraction) : id_(id), fraction_(fraction) {}
  void scrollable(std::optional<WidgetId> id, const Rect& viewport, Size content, Point,
                  const std::function<void(Point)>& to) override {
    // The operation may be shown other scroll areas as well; those are left where they are.
    if (id != id_) return;
    // Content of 500 in a viewport of 200 has a range of 300, so fraction 0.5 scrolls to 150.
    // Content that fits gives 0 rather than a negative range.
    const float range = std::max(0.0f, content.height - viewport.height);
    to({0, range * fraction_});
  }

 private:
  WidgetId id_;
  float fraction_;
};

}  // namespace

// `menu` may keep its old value because it is read only while `active` is set. `field_focused`
// stays too: it reports the window's focus, not something the bar holds.
void State::reset() {
  active = false;
  highlight.reset();
  expanded = false;
  text_focus = false;
  alt_armed = false;
  activated = false;
}

std::optional<Command> State::handle(const Event& e, const std::vector<Menu>& menus, bool focus) {
  // The copy is refreshed only while the bar is inactive. Once a menu is active it stands still,
  // so `bar_menus` can still tell whether a field had the focus beforehand.
  if (!active) text_focus = focus;
  const std::size_t n = menus.size();
  // Indexes `menus` without a check, so callers must make sure that `i` is below `n` first.
  const auto open = [&](std::size_t i) {
    active = true;
    menu = i;
    expanded = true;
    highlight = first_enabled(menus[i].items);
    alt_armed = false;
  };
  // Null when the bar is inactive or the remembered menu is not in this list. It does not ask
  // whether the drop-down is open; the cases that care test `expanded` themselves.
  const auto items = [&]() -> const Items* { return active && menu < n ? &menus[menu].items : nullptr; };
  // Event 4: the item's command, when it may be chosen.
  const auto choose = [&](std::size_t index) -> std::optional<Command> {
    const Items* list = items();
    if (!list || index >= list->size() || !usable((*list)[index])) return std::nullopt;
    const Command c = (*list)[index]->command;
    reset();
    return c;
  };
  // Shared by Down and by a confirm on a closed drop-down. With nothing dropped down it opens the
  // active title, or the first menu when the bar is inactive, instead of moving the highlight.
  const auto move_down = [&] {
    if (!expanded) {
      const std::size_t target = active ? menu : 0;
      if (target < n) open(target);
      return;
    }
    const Items* list = items();
    if (!list || list->empty()) return;
    highlight = highlight ? step_enabled(*list, *highlight, true) : first_enabled(*list);
  };

  switch (e.number) {
    case press_title:
      // Pressing the title of the open drop-down closes the bar, while a title that merely has the
      // focus is opened by the same press.
      if (active && expanded && menu == e.index) reset();
      else if (e.index < n) open(e.index);
      break;
    case enter_title:
      // Passing over a title switches menus only when a drop-down is already open; otherwise the
      // pointer changes nothing.
      if (expanded && e.index < n) open(e.index);
      break;
    case hover_item:
    case move_over_item: {
      const Items* list = items();
      // A disabled item, a separator or an index past the end clears the highlight, so a confirm
      // that follows chooses nothing.
      if (list && e.index < list->size() && (*list)[e.index])
        highlight = (*list)[e.index]->enabled ? std::optional(std::size_t{e.index}) : std::nullopt;
      else highlight.reset();
      break;
    }
    // Over a disabled item or a separator nothing is chosen and the drop-down stays open.
    case release_item: return choose(e.index);
    case close: reset(); break;
    case toggle_bar:
      if (active) {
        reset();
      } else {
        // The first title gets the focus with its drop-down still closed; Down, Up or a confirm
        // opens it.
        active = true;
        menu = 0;
        expanded = false;
        highlight.reset();
      }
      break;
    case focus_title:
      if (e.index < n) {
        active = true;
        menu = e.index;
        expanded = false;
        highlight.reset();
      }
      break;
    case alt_down: alt_armed = true; break;
    case alt_up:
      if (alt_armed) {
        // The tap is spent here because activating the bar through `toggle_bar` leaves the flag
        // alone; left set, it would make `key_press` treat the next key as one pressed with Alt.
        alt_armed = false;
        return handle(Event{toggle_bar}, menus, focus);
      }
      break;
    case alt_with_key: alt_armed = false; break;
    case up:
      if (expanded) {
        const Items* list = items();
        if (!list || list->empty()) break;
        highlight = highlight ? step_enabled(*list, *highlight, false) : last_enabled(*list);
      } else {
        const std::size_t target = active ? menu : 0;
        if (target < n) {
          open(target);
          // `open` has put the highlight on the first enabled item; coming from below, it belongs
          // on the last.
          highlight = last_enabled(menus[target].items);
        }
      }
      break;
    case down: move_down(); break;
    case left:
    case right: {
      if (n == 0) break;
      const std::size_t from = active ? menu : 0;
      // Left adds n - 1 instead of subtracting 1, so the unsigned sum cannot wrap: of five menus,
      // left from 0 gives 4 and right from 4 gives 0.
      const std::size_t target = (from + (e.number == left ? n - 1 : 1)) % n;
      if (expanded) {
        open(target);
      } else {
        active = true;
        menu = target;
        highlight.reset();
      }
      break;
    }
    case home:
    case end:
      if (const Items* list = items()) highlight = e.number == home ? first_enabled(*list) : last_enabled(*list);
      break;
    case escape:
      // Escape works in two stages: the first closes the drop-down and leaves its title active,
      // the second leaves the bar.
      if (expanded) {
        expanded = false;
        highlight.reset();
      } else {
        reset();
      }
      break;
    case confirm:
      if (expanded && highlight) {
        const auto c = choose(*highlight);
        // `choose` resets the state on success, `activated` included, so the flag can only be set
        // after the call.
        activated = c.has_value();
        return c;
      }
      if (!expanded) move_down();
      break;
    case clear_activated: activated = false; break;
    case mnemonic: {
      alt_armed = false;
      // The first title with the letter wins. If none has it, the bar stays as it was.
      for (std::size_t i = 0; i < n; ++i)
        if (first_letter(menus[i].title) == lower(e.index)) {
          open(i);
          break;
        }
      break;
    }
    case type_ahead: {
      const Items* list = items();
      if (!expanded || !list) break;
      std::vector<std::size_t> matches;
      for (std::size_t i = 0; i < list->size(); ++i)
        if (usable((*list)[i]) && first_letter((*list)[i]->title) == lower(e.index)) matches.push_back(i);
      if (matches.empty()) break;
      // A single match is chosen at once, without a confirm.
      if (matches.size() == 1) return choose(matches.front());
      const auto at = highlight ? std::find(matches.begin(), matches.end(), *highlight) : matches.end();
      // Several matches are cycled through: with matches 2, 5 and 7, a highlight on 5 goes to 7,
      // one on 7 returns to 2, and one elsewhere starts at 2.
      highlight = at == matches.end() ? matches.front() : at + 1 == matches.end() ? matches.front() : *(at + 1);
      break;
    }
    case shortcut: {
      std::optional<Command> found;
      for (const Menu& m : menus) {
        for (const auto& item : m.items)
          if (usable(item) && item->key && shortcut_matches(*item->key, e)) {
            found = item->command;
            break;
          }
        if (found) break;
      }
      // The bar closes whether or not an item matched. The search compares each item's main key
      // only, and the first enabled match in menu order wins.
      reset();
      return found;
    }
    default: break;
  }
  return std::nullopt;
}

std::vector<Menu> bar_menus(const State& state, const Window& window) {
  return bar_menus(state, window, desktop_items(window));
}

// `menus` is this function's own copy, so changing the enabled flags leaves the caller's list as
// it was.
std::vector<Menu> bar_menus(const State& state, const Window& window, std::vector<Menu> menus) {
  // Opening the bar does not take the edit commands away from the field
  // that had the focus.
  if (state.active && !window.close_confirmation)
    for (Menu& m : menus)
      for (auto& item : m.items)
        if (item && item->command.kind == Command::Edit) item->enabled = state.text_focus;
  // While closing awaits confirmation, `desktop_items` has already disabled the edit items; they
  // are not switched back on above, and the added item is disabled as well.
  insert_settings(menus, !window.close_confirmation);
  return menus;
}

Update update(State& state, const Msg& message, const Window& window) {
  // Only an event over no sheet reads the menus.
  const bool reads = std::holds_alternative<Event>(message) && !has_modal(window);
  // The empty list is never looked at: without an event, or under a sheet, the other overload
  // returns before it uses the items.
  return update(state, message, window, reads ? desktop_items(window) : std::vector<Menu>{});
}

Update update(State& state, const Msg& message, const Window& window, const std::vector<Menu>& items) {
  Update u;
  // Taken before the sheet test, so a focus report is recorded even while a sheet is up.
  if (const auto* f = std::get_if<TextFocus>(&message)) {
    state.field_focused = f->focused;
    return u;
  }
  if (std::holds_alternative<Reset>(message) || has_modal(window)) {
    state.reset();
    return u;
  }
  // Focus reports and resets have returned above, so an event is what remains and `std::get`
  // cannot throw.
  const Event& e = std::get<Event>(message);
  const std::vector<Menu> menus = bar_menus(state, window, items);
  u.said.command = state.handle(e, menus, window.text_focus);
  if (u.said.command) return u;
  // Only these keyboard moves scroll the drop-down; scrolling on hover would shift the items under
  // the pointer.
  const bool moves = e.number == up || e.number == down || e.number == home || e.number == end;
  if (state.highlight && moves && state.active && state.menu < menus.size()) {
    const std::size_t entries = menus[state.menu].items.size();
    // Highlight 3 of 7 entries gives 3 / 6 = 0.5, the first entry 0 and the last 1. The lower
    // bound of 1 avoids dividing by zero for a single entry.
    const float fraction = static_cast<float>(*state.highlight) / static_cast<float>(std::max<std::size_t>(entries - 1, 1));
    const WidgetId id = ui::named_id(scroll_id);
    u.task = BasicTask<Msg>::operation([id, fraction] { return std::make_unique<SnapToFraction>(id, fraction); });
  }
  return u;
}

namespace {

std::optional<platform::NamedKey> named_key(const platform::LogicalKey& key) {
  if (const auto* n = std::get_if<platform::NamedKey>(&key)) return *n;
  return std::nullopt;
}

// The one character a key types, lower-cased ASCII letters and digits only.
std::optional<char32_t> typed_letter(const platform::LogicalKey& key) {
  const auto* text = std::get_if<std::string>(&key);
  // The size is in bytes, so a character such as é, which takes two, is turned away here.
  if (!text || text->size() != 1) return std::nullopt;
  const char c = (*text)[0];
  if (c >= 'A' && c <= 'Z') return static_cast<char32_t>(c - 'A' + 'a');
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return static_cast<char32_t>(c);
  return std::nullopt;
}

}  // namespace

// The first test that applies wins: Alt itself, a key with Alt, F10, then the keys of an active
// bar. An event with `take` false changes the bar and still lets the widgets see the key.
KeyOutcome key_press(const State& state, const platform::KeyPress& press) {
  using platform::NamedKey;
  const auto named = named_key(press.key);
  const auto& mods = press.modifiers;
  // Alt is alone only while no other modifier is held with it: Ctrl+Alt
  // begins a shortcut of the window's, never a tap that opens the bar.
  if (named == NamedKey::alt) return {Event{mods.control || mods.logo ? alt_with_key : alt_down}, false};
  if (mods.alt && !mods.control && !mods.logo) {
    if (const auto letter = typed_letter(press.key)) return {Event{mnemonic, static_cast<std::uint32_t>(*letter)}, true};
    return {Event{alt_with_key}, false};
  }
  // Any other key while Alt is down, a modifier too, makes its release no tap.
  if (mods.alt || state.alt_armed) return {Event{alt_with_key}, false};
  if (named == NamedKey::f10 && mods.none()) return {Event{state.active ? close : press_title, 0}, true};
  if (!state.active) return {};
  // A shortcut closes the bar; the window's keys perform it.
  if (mods.control || mods.logo) return {Event{close}, false};
  if (named) {
    switch (*named) {
      case NamedKey::arrow_up: return {Event{up}, true};
      case NamedKey::arrow_down: return {Event{down}, true};
      case NamedKey::arrow_left: return {Event{left}, true};
      case NamedKey::arrow_right: return {Event{right}, true};
      case NamedKey::home: return {Event{home}, true};
      case NamedKey::end: return {Event{end}, true};
      case NamedKey::escape: return {Event{escape}, true};
      case NamedKey::enter:
      case NamedKey::space: return {Event{confirm}, true};
      // A modifier pressed by itself is passed on without an event, so reaching for a shortcut
      // does not yet close the menu.
      case NamedKey::shift:
      case NamedKey::control:
      case NamedKey::meta:
      case NamedKey::caps_lock: return {};
      default: return {std::nullopt, true};
    }
  }
  // The same letter picks among the items while the drop-down is open and opens a title while it
  // is closed.
  if (const auto letter = typed_letter(press.key))
    return {Event{state.expanded ? type_ahead : mnemonic, static_cast<std::uint32_t>(*letter)}, true};
  // The bar holds the keyboard while it is active.
  return {std::nullopt, true};
}

std::optional<Event> key_release(const State&, const platform::KeyRelease& release) {
  // The bar's own state decides whether the tap counts: the view's copy
  // can lag behind the keys that came since.
  if (named_key(release.key) == platform::NamedKey::alt) return Event{alt_up};
  return std::nullopt;
}

bool spoils_alt_tap(const platform::KeyPress& press) {
  // Alt's own press is left out, since that is the press that arms the tap.
  return press.modifiers.alt && named_key(press.key) != platform::NamedKey::alt;
}

}  // namespace rudivedava::gui::menus::desktop
