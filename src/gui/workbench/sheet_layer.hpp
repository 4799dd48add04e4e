#pragma once
// The sheets a window can hold in front of its content, as one table. Each
// sheet registers once: its name, whether it covers the window (modal),
// whether it is open (read from its feature's own state), its close
// message, what Escape does to it and its card. The table's order is the
// order of precedence: the first open sheet draws and takes Escape. The
// layer answers everything the window asks about its sheets from the table
// alone, so a new sheet is its feature plus its registration line.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "gui/message/message.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "match/match.hpp"

namespace rudivedava::gui::features::sheets {

// The front sheet's card as its feature draws it, and what a press on the
// backdrop beside it sends (none: nothing).
struct Front {
  ui::Element<Message> card;
  std::optional<Message> on_backdrop;
  // Or the card's maker, for a card made again only when `key` changes
  // (ui::Kept: the key covers the palette too), with no backdrop press.
  // Once the backdrop shows in full, the card on it is kept as one, so a
  // pass that changes neither makes, lays out and draws nothing of the
  // layer again.
  std::function<ui::Element<Message>()> make;
  std::uint64_t key = 0;
};

// What Escape does to the sheet in front: it closes the sheet (its close
// message), goes back a page (the message given), or nothing (the sheet
// keeps the key).
struct EscapeCloses {};
struct EscapeBack {
  Message message;
};
struct EscapeKept {};
using Escape = std::variant<EscapeCloses, EscapeBack, EscapeKept>;

// A sheet's registration over the window `Host` that holds the features'
// states.
template <class S, class Host>
concept Sheet = requires(const Host& host, const Palette& palette) {
  { S::name } -> std::convertible_to<std::string_view>;
  { S::modal } -> std::convertible_to<bool>;
  { S::open(host) } -> std::same_as<bool>;
  { S::close(host) } -> std::same_as<Message>;
  { S::escape(host) } -> std::same_as<Escape>;
  { S::card(host, palette) } -> std::same_as<Front>;
};

namespace detail {
template <class S>
inline constexpr char kIdentity = 0;
}  // namespace detail

// A sheet as its registration type identifies it: the address of a
// variable of that type's own, so a caller names a sheet by a type it need
// only declare. Only `id_of` makes one, so no name or pointer passes for it.
class SheetId {
 public:
  constexpr SheetId() = default;  // no sheet
  template <class S>
  static constexpr SheetId of() {
    return SheetId(&detail::kIdentity<S>);
  }
  friend constexpr bool operator==(SheetId, SheetId) = default;

 private:
  constexpr explicit SheetId(const void* tag) : tag_(tag) {}
  const void* tag_ = nullptr;
};
template <class S>
inline constexpr SheetId id_of = SheetId::of<S>();

// One registration as the table holds it.
template <class Host>
struct Row {
  std::string_view name;
  bool modal = true;
  bool (*open)(const Host&) = nullptr;
  Message (*close)(const Host&) = nullptr;
  Escape (*escape)(const Host&) = nullptr;
  Front (*card)(const Host&, const Palette&) = nullptr;
  SheetId id;
};

template <class Host, Sheet<Host> S>
inline constexpr Row<Host> registration{S::name, S::modal, &S::open, &S::close, &S::escape, &S::card, id_of<S>};

// The registrations in order of precedence.
template <class Host>
using Table = std::span<const Row<Host>* const>;

// The sheet drawn in front: the first open one in the table's order.
template <class Host>
const Row<Host>* front(Table<Host> table, const Host& host) {
  for (const Row<Host>* row : table)
    if (row->open(host)) return row;
  return nullptr;
}

// The registration of that name; a name no sheet registered is a fault of
// the caller's, not a closed sheet.
template <class Host>
const Row<Host>& find(Table<Host> table, std::string_view name) {
  for (const Row<Host>* row : table)
    if (row->name == name) return *row;
  throw std::logic_error("no sheet is registered as \"" + std::string(name) + "\"");
}

template <class Host>
bool is_open(Table<Host> table, const Host& host, std::string_view name) {
  return find(table, name).open(host);
}

// A modal sheet is open over the window, the sheets of the registration
// types in `except` left out (the close dialog is not counted). A type
// that registered no sheet is a fault of the caller's, not a closed sheet.
template <class Host>
bool covered(Table<Host> table, const Host& host, std::initializer_list<SheetId> except = {}) {
  for (SheetId id : except)
    if (std::none_of(table.begin(), table.end(), [id](const Row<Host>* row) { return row->id == id; }))
      throw std::logic_error("covered: a sheet left out is not registered");
  for (const Row<Host>* row : table) {
    if (!row->modal || !row->open(host)) continue;
    if (std::find(except.begin(), except.end(), row->id) == except.end()) return true;
  }
  return false;
}

// What Escape sends to that sheet; none when it keeps the key.
template <class Host>
std::optional<Message> escape(const Row<Host>& row, const Host& host) {
  return match::match<std::optional<Message>>(
      row.escape(host), [&](const EscapeCloses&) { return std::optional<Message>(row.close(host)); },
      [](const EscapeBack& back) { return std::optional<Message>(back.message); },
      [](const EscapeKept&) { return std::optional<Message>(); });
}

}  // namespace rudivedava::gui::features::sheets
