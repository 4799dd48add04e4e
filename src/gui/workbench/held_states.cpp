// The idle test over every feature state the window holds, where each
// state's `busy` is seen and inlined: the idle tick asks it every time.
// Each state's holder is compiled in a file of its own, which the build
// makes for each row of the list of features (held_<feature>.cpp): a
// state's making and destruction is much of a file's compiling.
//
// The assistant's header alone is most of what a window file may take to
// compile, so it stays out of this file, and its `busy` is asked out of
// line, in its holder's file.
#define RDV_WITHOUT_FEATURE_assistant
#include "gui/workbench/busy_features.hpp"
#include "gui/workbench/feature_names.hpp"

namespace rudivedava::gui {

namespace {

// A state's own `busy` where its header is here, else its holder's.
template <class T>
bool busy_of(const Held<T>& held) {
  if constexpr (requires { busy(*held); })
    return busy(*held);
  else
    return busy(held);
}

}  // namespace

bool any_busy(const FeatureStates& states) {
  return std::apply([](const auto&... held) { return (busy_of(held) || ...); }, states);
}

}  // namespace rudivedava::gui
