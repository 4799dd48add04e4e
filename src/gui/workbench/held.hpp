#pragma once
// A feature state as the window holds it: on the heap, and made, moved and
// destroyed out of line. The window's header names the feature states
// without including their headers; each one's holder is compiled once (in
// the file the build makes for each feature), so a window file compiles
// only the features it works with.

#include <memory>

namespace rudivedava::gui {

template <class T>
class Held {
 public:
  Held();
  Held(Held&&) noexcept;
  Held& operator=(Held&&) noexcept;
  ~Held();
  // Replaces the state, as a feature's start returns it.
  Held& operator=(T&& value);

  T& operator*() noexcept { return *value_; }
  const T& operator*() const noexcept { return *value_; }
  T* operator->() noexcept { return value_.get(); }
  const T* operator->() const noexcept { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

// Whether the held feature waits for an answer of the session or a worker:
// its own `busy`, for the window's idle test.
template <class T>
bool busy(const Held<T>& held);

}  // namespace rudivedava::gui
