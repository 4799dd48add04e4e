/*
 * Builds errors as a vector of links, outermost at index 0, and keeps one joined text beside it.
 * The constructors start a chain with a single link, the context overloads insert a new front
 * link, and cause() copies everything behind the front. Whatever changes a message or the number
 * of links must call refresh_text() afterwards, since what() returns the stored text without
 * looking at the chain. The lookups walk from the front, so an outer link answers before its
 * causes.
 */
#include "error/error.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace rudivedava {

namespace {
// Indexed by the numeric value of Category, so the order must match the enumerators: storage_full
// is 5 and finds the sixth word. A new enumerator needs its word at the same position, because
// category_word does no range check.
constexpr std::array<std::string_view, 8> kWords = {
    "usage",       "operation_failed", "unavailable",   "timeout",
    "unsupported", "storage_full",     "auth_required", "auth_rejected",
};

Error::Link plain_link(std::string message, std::optional<Category> category = std::nullopt,
                       const ErrorCode* code = nullptr) {
  Error::Link link;
  link.message = std::move(message);
  link.category = category;
  link.code = code;
  return link;
}
}  // namespace

std::string_view category_word(Category c) { return kWords[static_cast<std::size_t>(c)]; }

std::optional<Category> category_from_word(std::string_view word) {
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (kWords[i] == word) return static_cast<Category>(i);
  }
  return std::nullopt;
}

Error::Error(std::string message) {
  chain_.push_back(plain_link(std::move(message)));
  refresh_text();
}

Error::Error(Category category, std::string message) {
  chain_.push_back(plain_link(std::move(message), category));
  refresh_text();
}

Error::Error(const ErrorCode& code, std::string message, std::optional<Category> category) {
  chain_.push_back(plain_link(std::move(message), category, &code));
  refresh_text();
}

Error Error::usage(std::string message) { return Error(Category::usage, std::move(message)); }

Error Error::categorized(Category category, std::string message) {
  return Error(category, std::move(message));
}

// Category and code names are filled in after construction without another refresh_text(), as only
// messages enter the text. The link's code pointer stays null, so these codes match by name alone
// and find() yields no payload for them.
Error Error::received(std::string message, std::optional<Category> category, std::vector<std::string> code_names) {
  Error e(std::move(message));
  e.chain_.front().category = category;
  e.chain_.front().received_codes = std::move(code_names);
  return e;
}

Error Error::os(int err) { return os_message(err, std::strerror(err)); }

Error Error::os(int err, std::string context) { return os(err).context(std::move(context)); }

// Goes through the payload constructor, which copies the errno into the link; os_error() can read
// it back even after context() adds outer links.
Error Error::os_message(int err, std::string message) { return Error(OsError{err}, std::move(message)); }

// Wraps a copy, so the error it is called on keeps its chain and text.
Error Error::context(std::string outer) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(outer));
}

Error Error::context(std::string outer) && {
  // Inserting at the front leaves the older links' codes, payloads and records untouched, so
  // lookups still reach them.
  chain_.insert(chain_.begin(), plain_link(std::move(outer)));
  refresh_text();
  return std::move(*this);
}

Error Error::context(Category category, std::string outer) && {
  chain_.insert(chain_.begin(), plain_link(std::move(outer), category));
  refresh_text();
  return std::move(*this);
}

Error Error::context(const ErrorCode& code, std::string outer) && {
  chain_.insert(chain_.begin(), plain_link(std::move(outer), std::nullopt, &code));
  refresh_text();
  return std::move(*this);
}

std::optional<Category> Error::category() const {
  for (const auto& link : chain_) {
    if (link.category) return link.category;
  }
  return std::nullopt;
}

// The views point into the codes' names and into this error's received_codes strings, so they must
// not outlive the error.
std::vector<std::string_view> Error::code_names() const {
  std::vector<std::string_view> out;
  auto add = [&](std::string_view name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  for (const auto& link : chain_) {
    if (link.code != nullptr) add(link.code->name);
    for (const auto& name : link.received_codes) add(name);
  }
  return out;
}

std::optional<Error> Error::cause() const {
  if (chain_.size() < 2) return std::nullopt;
  // The private default constructor leaves the chain empty; the size check above ensures that at
  // least one link is then copied in. From "a: b: c" the result reads "b: c".
  Error inner;
  inner.chain_.assign(chain_.begin() + 1, chain_.end());
  inner.refresh_text();
  return inner;
}

void Error::refresh_text() {
  text_.clear();
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    if (i) text_ += ": ";
    text_ += chain_[i].message;
  }
}

std::string error_text(const std::exception& e) { return e.what(); }

}  // namespace rudivedava
