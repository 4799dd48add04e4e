#pragma once
// The window's glue of a plain sheet: a sheet whose update reads only its
// own state and whose card only its state and the palette, which covers the
// window and closes on Escape. Such a sheet is its feature's folder, its
// RDV_SHEET row in the list of features and its line in the sheet table:
// the build makes its routing and its registration in a file of their own
// (RDV_PLAIN_SHEET). Its feature declares, beside its State and Msg (found
// by the state's namespace):
//   BasicTask<Msg> update(State&, const Msg&);
//   bool sheet_open(const State&);
//   Msg sheet_close(const State&);                        // what closes it
//   ui::Element<Msg> sheet_view(const State&, const Palette&);
//   bool busy(const State&);   // as every feature: work under way
//   and State::sheet_name, its name in the sheet table.

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "gui/workbench/sheet_layer.hpp"
#include "gui/lift/lift.hpp"
#include "gui/message/message.hpp"
#include "gui/style/style.hpp"
#include "gui/message/task.hpp"

namespace rudivedava::gui::plain_sheet {

// The sheet of the state `Host` holds at `member` (a holder), its messages
// carried as `Carrier`'s.
template <class Host, class Carrier, auto member>
struct Sheet {
  using State = std::remove_cvref_t<decltype(*(std::declval<const Host&>().*member))>;
  static const State& state(const Host& host) { return *(host.*member); }

  static constexpr std::string_view name = State::sheet_name;
  static constexpr bool modal = true;
  static bool open(const Host& host) { return sheet_open(state(host)); }
  static Message close(const Host& host) { return Carrier{sheet_close(state(host))}; }
  static features::sheets::Escape escape(const Host&) { return features::sheets::EscapeCloses{}; }
  static features::sheets::Front card(const Host& host, const Palette& palette) {
    return {lifted<Carrier>(sheet_view(state(host), palette)), std::nullopt};
  }
};

// Its messages to its update, the task lifted into the root.
template <class Carrier, class State>
Task route(State& state, const lifting::Carried<Carrier>& message) {
  return lifted<Carrier>(update(state, message));
}

}  // namespace rudivedava::gui::plain_sheet

// The routing and the registration of the plain sheet the window holds as
// `member`, for the file the build makes of them (which includes the
// feature's header and the window's).
#define RDV_PLAIN_SHEET(member, Carrier)                                                                               \
  namespace rudivedava::gui {                                                                                          \
  Task route_sheet(Workbench& w, const msg::Carrier& m) { return plain_sheet::route<msg::Carrier>(*w.member, m.msg); } \
  extern const features::sheets::Row<Workbench> member##_sheet;                                                        \
  const features::sheets::Row<Workbench> member##_sheet =                                                              \
      features::sheets::registration<Workbench, plain_sheet::Sheet<Workbench, msg::Carrier, &Workbench::member>>;      \
  }
