#pragma once
// A message type declared once: `RDV_MESSAGE_LIST(Msg, A, B, C);` is the
// variant `Msg` of those alternatives, each alternative's name (its type's
// own name, read from the list itself) and `name_of(const Msg&)`, for logs
// and test failures. The names and the variant come from the same tokens,
// so they cannot disagree; the list is refused when it does not read as
// one type name per alternative (a template's commas, say) or names one
// alternative twice. A qualified alternative (`input::Open`) is named
// without its qualifier ("Open").

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <variant>

namespace rudivedava::message_list {

namespace detail {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr bool is_identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// The text between two commas, trimmed and without its qualifier.
constexpr std::string_view plain(std::string_view piece) {
  while (!piece.empty() && is_space(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && is_space(piece.back())) piece.remove_suffix(1);
  if (const auto scope = piece.rfind("::"); scope != std::string_view::npos) piece.remove_prefix(scope + 2);
  return piece;
}

constexpr std::size_t count(std::string_view text) {
  std::size_t n = 1;
  for (char c : text) n += c == ',' ? 1 : 0;
  return n;
}

// The names of a list's text, in its order ("A, ns::B" gives A, B).
template <std::size_t N>
constexpr std::array<std::string_view, N> split(std::string_view text) {
  std::array<std::string_view, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const auto comma = text.find(',');
    out[i] = plain(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return out;
}

template <std::size_t N, class V>
std::string_view name_at(const std::array<std::string_view, N>& names, const V& v) {
  if (v.valueless_by_exception()) throw std::bad_variant_access();
  return names[v.index()];
}

}  // namespace detail

// Every name a plain name, none twice.
template <std::size_t N>
constexpr bool well_formed(const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!detail::is_identifier(names[i])) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (names[j] == names[i]) return false;
  }
  return true;
}

// A list's text read as N alternatives, each a plain name, none twice.
template <std::size_t N>
constexpr bool well_formed(std::string_view text) {
  return detail::count(text) == N && well_formed(detail::split<N>(text));
}

// A variant of the types after the first: lets a list of rows, each
// written as `, T`, make a variant.
template <class, class... T>
using VariantOf = std::variant<T...>;

namespace detail {
template <class T, class V>
struct IsAlternative : std::false_type {};
template <class T, class... A>
struct IsAlternative<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};
}  // namespace detail

// T is one of the variant's alternatives, exactly: what a message is made
// from in place, where the variant's converting constructor would weigh
// every conversion of every alternative.
template <class T, class V>
inline constexpr bool is_alternative = detail::IsAlternative<T, V>::value;

}  // namespace rudivedava::message_list

#define RDV_MESSAGE_LIST(Msg, ...)                                                                        \
  using Msg = std::variant<__VA_ARGS__>;                                                                  \
  inline std::string_view name_of(const Msg& m) {                                                         \
    static constexpr auto names = ::rudivedava::message_list::detail::split<std::variant_size_v<Msg>>(#__VA_ARGS__); \
    return ::rudivedava::message_list::detail::name_at(names, m);                                        \
  }                                                                                                       \
  static_assert(::rudivedava::message_list::well_formed<std::variant_size_v<Msg>>(#__VA_ARGS__),         \
                "RDV_MESSAGE_LIST(" #Msg ", ...): list each alternative once, by its type's name")
