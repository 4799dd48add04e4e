#pragma once
// The one error type of the program: a chain of messages, outermost first.
//
// Identity. Code never decides by the wording of our own messages. Each link
// may carry an open code that its module defines for itself, and a small
// payload where a caller needs data (a GVCP status, an errno):
//
//   // a plain code: identity is the object's address, one per program
//   inline constexpr ErrorCode busy_code{"storage.busy"};
//   throw Error(busy_code, "the storage ledger is busy");
//   if (e.has(busy_code)) ...
//
//   // a code with data: a trivially copyable struct of at most 16 bytes
//   // that names its code as a static member
//   struct GvcpStatus { static constexpr ErrorCode code{"gige.gvcp_status"}; std::uint16_t status; };
//   throw Error(GvcpStatus{0x8006}, text);
//   if (auto s = e.find<GvcpStatus>()) use(s->status);
//
// Codes and payloads are searched along the whole chain, so they survive
// context(). A check is a walk over the links comparing one pointer: no
// allocation, no string comparison. Category stays the word that decides
// exit statuses; it is not a code.
//
// Across processes (the worker pipe, the request interface) a chain's code
// names travel beside its text (code_names()); the receiver rebuilds the
// error with Error::received, whose link matches those codes by name.
// Payloads and records stay in the process that made them.
//
// Ordinary outcomes are not thrown: Result<T, E> (below) carries a value or
// an expected miss. It is the project's own so that code built by compilers
// whose library lacks std::expected can use it.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace rudivedava {

// Category words that survive process boundaries and decide exit statuses.
enum class Category : std::uint8_t {
  usage,
  operation_failed,
  unavailable,
  timeout,
  unsupported,
  storage_full,
  auth_required,
  auth_rejected,
};

std::string_view category_word(Category c);
std::optional<Category> category_from_word(std::string_view word);

// How a failure ends a command: its category word and the exit status that
// goes with it ("usage" 2, "timeout" 4, ...).
struct FailureClass {
  std::string_view word;
  std::int32_t status = 1;
  bool operator==(const FailureClass&) const = default;
};

// An error code. Define each one once as an inline constexpr object (or a
// static constexpr member): its address is its identity in process. Its name,
// "module.what", is its identity in other processes, so no two codes share
// one; it is never shown to users.
//
// A code whose link carries a record that decides how the whole failure
// ends (the issues of a refused plan, a provider's refusal) names the
// function that reads it: the error classifier (src/error_code) asks such
// records before any other rule, the lowest rank first, so that modules
// below the records' own can classify them. The function gets the link's
// record, or null when the link has none.
struct ErrorCode {
  using Classify = std::optional<FailureClass> (*)(const void* record);
  constexpr explicit ErrorCode(std::string_view n) : name(n) {}
  constexpr ErrorCode(std::string_view n, Classify c, std::uint8_t r) : name(n), classify(c), rank(r) {}
  ErrorCode(const ErrorCode&) = delete;
  ErrorCode& operator=(const ErrorCode&) = delete;
  std::string_view name;
  Classify classify = nullptr;
  std::uint8_t rank = 0;
};

// A payload type: trivially copyable, small, and naming its code.
template <class T>
concept ErrorPayload = std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T> && sizeof(T) <= 16 && alignof(T) <= 8 && requires {
  { T::code } -> std::convertible_to<const ErrorCode&>;
};

// An operating-system failure; Error::os and Error::os_message carry it.
struct OsError {
  static constexpr ErrorCode code{"os"};
  int number = 0;
};

class Error : public std::exception {
 public:
  struct Link {
    std::string message;
    std::optional<Category> category;
    const ErrorCode* code = nullptr;
    alignas(8) std::array<std::byte, 16> payload{};
    // A larger record of the code's own type (see Error::with_record).
    std::shared_ptr<const void> record;
    // Names of the codes that another process's chain carried (see
    // Error::received).
    std::vector<std::string> received_codes;

    bool has(const ErrorCode& c) const noexcept {
      if (code == &c) return true;
      for (const auto& name : received_codes) {
        if (name == c.name) return true;
      }
      return false;
    }
    template <ErrorPayload T>
    std::optional<T> as() const noexcept {
      if (code != &T::code) return std::nullopt;
      T out;
      std::memcpy(&out, payload.data(), sizeof(T));
      return out;
    }
  };

  explicit Error(std::string message);
  Error(Category category, std::string message);
  Error(const ErrorCode& code, std::string message, std::optional<Category> category = std::nullopt);
  template <ErrorPayload T>
  Error(const T& payload, std::string message, std::optional<Category> category = std::nullopt)
      : Error(T::code, std::move(message), category) {
    std::memcpy(chain_.front().payload.data(), &payload, sizeof(T));
  }

  // A link carrying a record too large for a payload (the issues of a
  // failed check, the result of a stopped workflow). T names its code as a
  // static member; the record is shared, so copies of the error stay cheap.
  template <class T>
    requires requires {
      { T::code } -> std::convertible_to<const ErrorCode&>;
    }
  static Error with_record(T record, std::string message, std::optional<Category> category = std::nullopt) {
    Error e(T::code, std::move(message), category);
    e.chain_.front().record = std::make_shared<const T>(std::move(record));
    return e;
  }

  static Error usage(std::string message);
  static Error categorized(Category category, std::string message);
  // An error that another process reported: its whole text, its category and
  // the names of the codes along its chain there, which has() then finds.
  static Error received(std::string message, std::optional<Category> category, std::vector<std::string> code_names);
  // An operating-system failure: the message is the system's text for err.
  static Error os(int err);
  // The same with context placed outside: "context: system text".
  static Error os(int err, std::string context);
  // An operating-system failure told in the caller's own words; the errno
  // stays testable (a full disk remains a full disk).
  static Error os_message(int err, std::string message);

  // Wrap: a new outermost link; this error becomes its cause.
  Error context(std::string outer) const&;
  Error context(std::string outer) &&;
  Error context(Category category, std::string outer) &&;
  // Wrap with a link of its own code: the cause keeps its codes too.
  Error context(const ErrorCode& code, std::string outer) &&;
  // Wrap with a link carrying a record of T's code (see with_record).
  template <class T>
    requires requires {
      { T::code } -> std::convertible_to<const ErrorCode&>;
    }
  Error context_record(T record, std::string outer) && {
    Error e = std::move(*this).context(T::code, std::move(outer));
    e.chain_.front().record = std::make_shared<const T>(std::move(record));
    return e;
  }

  // Causes from the outermost inwards; never empty.
  std::span<const Link> chain() const { return chain_; }
  const std::string& message() const { return chain_.front().message; }
  // "outer: cause: cause".
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

  // The first category along the chain, outermost first.
  std::optional<Category> category() const;
  // True when any link carries the code, here or where it was received from.
  bool has(const ErrorCode& code) const noexcept { return link(code) != nullptr; }
  // The first link carrying the code, outermost first, or null.
  const Link* link(const ErrorCode& code) const noexcept {
    for (const auto& l : chain_) {
      if (l.has(code)) return &l;
    }
    return nullptr;
  }
  // The payload of the first link of this process carrying T's code,
  // outermost first.
  template <ErrorPayload T>
  std::optional<T> find() const noexcept {
    const Link* l = own_link(T::code);
    return l ? l->as<T>() : std::nullopt;
  }
  // The record of the first link of this process carrying T's code,
  // outermost first.
  template <class T>
  const T* record() const noexcept {
    const Link* l = own_link(T::code);
    return l != nullptr && l->record ? static_cast<const T*>(l->record.get()) : nullptr;
  }
  // The names of the codes along the chain, outermost first, each once:
  // what another process needs to rebuild the error (see received).
  std::vector<std::string_view> code_names() const;
  // errno of the first operating-system link, or 0.
  int os_error() const noexcept {
    auto os = find<OsError>();
    return os ? os->number : 0;
  }
  // The error without its outermost link, or nothing when it has no cause.
  std::optional<Error> cause() const;

 private:
  Error() = default;
  void refresh_text();
  const Link* own_link(const ErrorCode& code) const noexcept {
    for (const auto& l : chain_) {
      if (l.code == &code) return &l;
    }
    return nullptr;
  }
  std::vector<Link> chain_;
  std::string text_;
};

// The text of an error with its causes, for any exception.
std::string error_text(const std::exception& e);

// ---- Result -----------------------------------------------------------------

// The miss side of a Result, as std::unexpected is for std::expected.
template <class E>
struct Unexpected {
  E error;
};
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

// A value, or the reason there is none. The subset of std::expected the
// project uses; value() throws the reason when it is an exception.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
    requires std::constructible_from<E, U&&>
  Result(Unexpected<U>&& miss) : v_(std::in_place_index<1>, std::move(miss.error)) {}
  template <class U>
    requires std::constructible_from<E, const U&>
  Result(const Unexpected<U>& miss) : v_(std::in_place_index<1>, miss.error) {}

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& operator*() & noexcept { return *std::get_if<0>(&v_); }
  const T& operator*() const& noexcept { return *std::get_if<0>(&v_); }
  T&& operator*() && noexcept { return std::move(*std::get_if<0>(&v_)); }
  T* operator->() noexcept { return std::get_if<0>(&v_); }
  const T* operator->() const noexcept { return std::get_if<0>(&v_); }

  E& error() & noexcept { return *std::get_if<1>(&v_); }
  const E& error() const& noexcept { return *std::get_if<1>(&v_); }
  E&& error() && noexcept { return std::move(*std::get_if<1>(&v_)); }

  T& value() &
    requires std::derived_from<E, std::exception>
  {
    if (!has_value()) throw error();
    return **this;
  }
  const T& value() const&
    requires std::derived_from<E, std::exception>
  {
    if (!has_value()) throw error();
    return **this;
  }
  T&& value() &&
    requires std::derived_from<E, std::exception>
  {
    if (!has_value()) throw std::move(error());
    return std::move(**this);
  }

  template <class U>
  T value_or(U&& other) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(other));
  }

 private:
  std::variant<T, E> v_;
};

}  // namespace rudivedava
