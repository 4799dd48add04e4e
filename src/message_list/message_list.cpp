// The list is header-only; this unit checks its reading at compile time, so
// a change that breaks it fails the build here.
#include "message_list/message_list.hpp"

#include <variant>

namespace rudivedava::message_list {
namespace {

namespace inner {
struct C {};
}  // namespace inner
struct A {};
struct B {};

// Comments and line breaks inside the list are read as spaces.
RDV_MESSAGE_LIST(Msg, A /* first */, B,
                 inner::C);
static_assert(std::variant_size_v<Msg> == 3);
constexpr auto names = detail::split<3>("A, B, inner::C");
static_assert(names[0] == "A" && names[1] == "B" && names[2] == "C");

// What the declaration refuses.
static_assert(!well_formed<2>("A, A"));               // twice
static_assert(!well_formed<2>("A, inner::A"));        // twice under another qualifier
static_assert(!well_formed<1>("Pair<A, B>"));         // a template's commas
static_assert(!well_formed<2>("Pair<A, B>"));         // ...which also split badly
static_assert(!well_formed<1>("const A"));            // not one name
static_assert(well_formed<2>(" A ,\n B "));

}  // namespace
}  // namespace rudivedava::message_list
