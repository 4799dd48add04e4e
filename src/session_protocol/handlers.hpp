#pragma once
// Operation handlers registered by type. A side of a session (the session
// process, a camera worker) lists what it does for each operation as
// handlers, each for one or more operation types or for every operation of
// a scope; the list is checked when it is compiled, so that an operation
// added to the vocabulary cannot be left without its handler, nor given
// two:
//
//   constexpr auto kHandlers = session::handlers(
//       session::on<session::Get>(get), session::on<session::Set, session::SetMany>(set),
//       session::on_scope<session::Scope::dataset>(refuse_dataset));
//   static_assert(session::each_once(kHandlers));
//   json::Value out = session::dispatch(kHandlers, command, unhandled, engine);
//
// A handler is called with the caller's arguments, the whole command and
// the operation's fields: fn(args..., command, fields).

#include <concepts>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "session_protocol/command.hpp"

namespace rudivedava::session {

// A set of operation types, and every operation of one scope.
template <class... Ts>
struct OpSet {};
template <Scope S>
struct ScopeSet {};

template <class T, class Set>
struct InSet : std::false_type {};
template <class T, class... Ts>
struct InSet<T, OpSet<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
template <class T, Scope S>
struct InSet<T, ScopeSet<S>> : std::bool_constant<T::traits.scope == S> {};

template <class Set, class F>
struct Handler {
  using Ops = Set;
  F fn;
};

template <class... Ts, class F>
constexpr Handler<OpSet<Ts...>, F> on(F fn) {
  return {fn};
}
// The same for an operation set declared elsewhere (OpSet<...>).
template <class Set, class F>
constexpr Handler<Set, F> on_set(F fn) {
  return {fn};
}
template <Scope S, class F>
constexpr Handler<ScopeSet<S>, F> on_scope(F fn) {
  return {fn};
}

template <class... H>
struct Handlers {
  std::tuple<H...> list;
};
template <class... H>
constexpr Handlers<H...> handlers(H... h) {
  return {std::tuple<H...>(h...)};
}

namespace detail {

// How many of the handlers take T.
template <class T, class... H>
inline constexpr std::size_t handler_count = (std::size_t{0} + ... + std::size_t{InSet<T, typename H::Ops>::value});

// The index of the first handler that takes T.
template <class T, class... H>
constexpr std::size_t handler_index() {
  constexpr bool takes[] = {InSet<T, typename H::Ops>::value..., false};
  for (std::size_t i = 0; i < sizeof...(H); ++i) {
    if (takes[i]) return i;
  }
  return sizeof...(H);
}

template <class V>
struct EachOp;
template <class... Ts>
struct EachOp<std::variant<Ts...>> {
  template <class Fn>
  static constexpr bool all(Fn fn) {
    return (fn.template operator()<Ts>() && ...);
  }
};

}  // namespace detail

// The number of handlers an operation has in a list.
template <class T, class... H>
constexpr std::size_t handlers_of(const Handlers<H...>&) {
  return detail::handler_count<T, H...>;
}

// Every operation has exactly one handler.
template <class... H>
constexpr bool each_once(const Handlers<H...>&) {
  return detail::EachOp<Fields>::all([]<class T>() { return detail::handler_count<T, H...> == 1; });
}

// Every operation the session runs has exactly one handler, and every one a
// camera worker runs at most one (without one it goes to the worker).
template <class... H>
constexpr bool session_side(const Handlers<H...>&) {
  return detail::EachOp<Fields>::all([]<class T>() {
    constexpr std::size_t n = detail::handler_count<T, H...>;
    return T::traits.runs == Runs::session ? n == 1 : n <= 1;
  });
}

// Exactly the operations of `Set`, each once.
template <class Set, class... H>
constexpr bool covers(const Handlers<H...>&) {
  return detail::EachOp<Fields>::all([]<class T>() {
    return detail::handler_count<T, H...> == (InSet<T, Set>::value ? 1 : 0);
  });
}

// Calls the operation's handler with (args..., command, fields), or
// `otherwise(args..., command, fields)` when the list has none for it. The
// command is handed on as it came: checked or not.
template <class Command, class Otherwise, class... H, class... A>
  requires std::same_as<Command, SessionCommand> || std::same_as<Command, CheckedCommand>
decltype(auto) dispatch(const Handlers<H...>& hs, const Command& command, Otherwise&& otherwise, A&&... args) {
  const SessionCommand* plain = nullptr;
  if constexpr (std::is_same_v<Command, CheckedCommand>) {
    plain = &command.command();
  } else {
    plain = &command;
  }
  return std::visit(
      [&]<class T>(const T& fields) -> decltype(auto) {
        if constexpr (detail::handler_count<T, H...> == 0) {
          return otherwise(args..., command, fields);
        } else {
          return std::get<detail::handler_index<T, H...>()>(hs.list).fn(args..., command, fields);
        }
      },
      plain->fields());
}

}  // namespace rudivedava::session
