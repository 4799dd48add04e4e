// The match is header-only; this unit checks a complete set of branches at
// compile time, so a change that breaks the common case fails the build here.
#include "match/match.hpp"

namespace rudivedava::match {
namespace {

struct A {
  int n = 0;
};
struct B {};
struct C {};
using V = std::variant<A, B, C>;

constexpr int pick(const V& v) {
  return match(
      v, [](const A& a) { return a.n; },
      [](const OneOf<B, C> auto& m) { return std::is_same_v<std::remove_cvref_t<decltype(m)>, B> ? -1 : -2; });
}
static_assert(pick(V{A{7}}) == 7 && pick(V{B{}}) == -1 && pick(V{C{}}) == -2);

constexpr int bump(V v) {
  match<void>(
      v, [](A& a) { ++a.n; }, [](B&) {}, [](C&) {});
  return std::get<A>(v).n;
}
static_assert(bump(V{A{1}}) == 2);

}  // namespace
}  // namespace rudivedava::match
