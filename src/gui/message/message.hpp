#pragma once
// The one message type of the workbench. Every widget, view, subscription,
// window task, background job and native bridge reports what happened as a
// Message; the host routes it to one window's workbench. A Message is a plain
// value: copies are deep except for image pixels and the native text-input
// handle, which are shared.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "gui/keys/keys.hpp"
#include "gui/message/feature_messages.hpp"
#include "gui/menus/desktop/messages/desktop_messages.hpp"
#include "gui/platform/accessibility.hpp"
#include "gui/platform/geometry.hpp"
#include "gui/platform/image.hpp"
#include "gui/values/choice.hpp"
#include "gui/values/number.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::prefs {
struct Prefs;
}

namespace rudivedava::gui::text_input {
class NativeInput;  // the text field's shared input state, owned by the text input
}

namespace rudivedava::gui {

using WindowId = std::uint64_t;
using Instant = std::chrono::steady_clock::time_point;

// An owned, heap-held value that copies deeply (envelopes nest one message
// inside another).
template <class T>
class Box {
 public:
  Box() : value_(std::make_unique<T>()) {}
  Box(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
  Box(const Box& other) : value_(std::make_unique<T>(*other.value_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) value_ = std::make_unique<T>(*other.value_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }
  // Moves the value out; the box holds a default value afterwards.
  T take() { return std::exchange(*value_, T{}); }

 private:
  std::unique_ptr<T> value_;
};

struct Message;

namespace msg {
#include "gui/message/variants.inc"
#define RDV_WINDOW(T)
#define RDV_CARRIER(T, Carried, lift) \
  struct T {                          \
    Carried msg;                      \
  };
#include "gui/message/alternatives.inc"
#undef RDV_WINDOW
#undef RDV_CARRIER
}  // namespace msg

struct Message {
  // The root message: alternatives.inc's rows, in their order.
#define RDV_WINDOW(T) , msg::T
#define RDV_CARRIER(T, Carried, lift) , msg::T
  using Variant = message_list::VariantOf<void
#include "gui/message/alternatives.inc"
                                          >;
#undef RDV_WINDOW
#undef RDV_CARRIER

  Variant value;

  // Out of line: the variant's copies, moves and destruction visit every
  // alternative, which costs each file that would make them a gigabyte of
  // compiler memory.
  Message();
  Message(const Message&);
  Message(Message&&) noexcept;
  Message& operator=(const Message&);
  Message& operator=(Message&&) noexcept;
  ~Message();
  // A message of one of the alternatives, exactly. Made out of line, once
  // for each alternative (message_make.cpp): making the variant also makes
  // its destruction of every alternative, in case the making throws, and
  // that alone costs each file that builds a message about 90 MB.
  template <class T, class = std::enable_if_t<message_list::is_alternative<T, Variant>>>
  Message(T v);  // NOLINT: every alternative converts
  Message(Variant&& v);  // NOLINT

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&value);
  }
  std::size_t index() const { return value.index(); }
  // The variant's name ("KeyPressed"), for logs and test failures.
  std::string_view name() const;
};

inline constexpr std::size_t message_variant_count = std::variant_size_v<Message::Variant>;

// Wraps a message for the window it came from (event subscriptions and
// window tasks tag their results so they return to that window).
Message for_window(WindowId window, Message inner);
Message to_window(WindowId window, Message inner);

// Each carried message lifted into the root (`stage_msg(ZoomToFit{})`), as
// alternatives.inc's rows name them.
#define RDV_WINDOW(T)
#define RDV_CARRIER(T, Carried, lift) Message lift(Carried m);
#include "gui/message/alternatives.inc"
#undef RDV_WINDOW
#undef RDV_CARRIER

// The innermost message of ForWindow/ToWindow envelopes (NativeEdit is not
// opened: the host must update the native state first).
const Message& unwrapped(const Message& m);

// The message as the view that made it sent it: unwrapped, and out of the
// Embedded carrier of a feature whose view holds a view the window built
// for it (what the edit history reads as the person's edit).
const Message& innermost(const Message& m);

// The four frequent messages that never change preferences.
bool is_frequent(const Message& m);

}  // namespace rudivedava::gui
