#pragma once
// An exhaustive match over a variant: one branch per alternative, checked
// when it compiles. A message that gains an alternative fails to build in
// every match over it that has no branch for it, instead of falling through
// to a default that drops it without a word. A branch may take several
// alternatives (a lambda over a concept such as `OneOf<A, B>`), but not all
// of them at once: an unconstrained `auto` branch would take a new
// alternative silently too.

#include <concepts>
#include <type_traits>
#include <utility>
#include <variant>

namespace rudivedava::match {

// The branches as one callable.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// A branch for a few alternatives: `[&](const OneOf<A, B> auto& m) {...}`.
template <class T, class... A>
concept OneOf = (std::same_as<std::remove_cvref_t<T>, A> || ...);

namespace detail {

// No message has this alternative: a set of branches that takes it takes
// anything.
struct NotAnAlternative {};

// Adds the variant's cv and reference qualifiers to an alternative.
template <class From, class To>
using Like = std::conditional_t<std::is_const_v<std::remove_reference_t<From>>, const To, To>&;

template <class Branches, class Alternative>
constexpr bool has_branch() {
  static_assert(std::is_invocable_v<Branches&, Alternative>,
                "match: this alternative of the variant has no branch (see the instantiation for which)");
  return std::is_invocable_v<Branches&, Alternative>;
}

template <class Branches, class Variant, class... A>
constexpr bool covers(std::variant<A...>*) {
  return (has_branch<Branches, Like<Variant, A>>() && ...);
}

}  // namespace detail

// Calls the branch that takes the variant's alternative and returns what it
// returns (every branch returns the same type, or one `R` given as
// `match<R>(...)`).
template <class R = void, class Variant, class... F>
constexpr decltype(auto) match(Variant&& variant, F&&... branches) {
  using Branches = Overload<std::decay_t<F>...>;
  using Plain = std::remove_cvref_t<Variant>;
  static_assert(!std::is_invocable_v<Branches&, detail::NotAnAlternative&>,
                "match: a branch takes any alternative; name the alternatives it takes (OneOf<...>), so that a new "
                "one must be handled");
  static_assert(detail::covers<Branches, Variant>(static_cast<Plain*>(nullptr)));
  Branches set{std::forward<F>(branches)...};
  if constexpr (std::is_void_v<R>) return std::visit(set, std::forward<Variant>(variant));
  else return std::visit<R>(set, std::forward<Variant>(variant));
}

}  // namespace rudivedava::match
