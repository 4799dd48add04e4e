#pragma once
// A secret held once and shared read-only: the bytes live in a
// SecretBuffer that is never changed after it is made, so holders on any
// thread (a window's secure field and the view passes that remake it, its
// accessibility handle, a worker) share them by reference instead of each
// taking a copy. Replacing or clearing lets go of this holder's share; the
// block is zero-filled when the last share goes.

#include <memory>
#include <string_view>
#include <utility>

#include "sys/secret.hpp"

namespace rudivedava::sys {

using SecretHandle = std::shared_ptr<const SecretBuffer>;

class SharedSecret {
 public:
  SharedSecret() = default;
  explicit SharedSecret(std::string_view bytes)
      : bytes_(bytes.empty() ? nullptr : std::make_shared<const SecretBuffer>(bytes)) {}
  SharedSecret(SecretBuffer&& bytes)  // NOLINT: takes a buffer over, as a move does
      : bytes_(bytes.empty() ? nullptr : std::make_shared<const SecretBuffer>(std::move(bytes))) {}
  explicit SharedSecret(SecretHandle shared) : bytes_(std::move(shared)) {}

  std::string_view view() const { return bytes_ ? bytes_->view() : std::string_view(); }
  std::size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return size() == 0; }
  // An independent buffer, for a worker or a store that keeps its own.
  SecretBuffer copy() const { return SecretBuffer(view()); }
  void clear() noexcept { bytes_.reset(); }
  // The bytes in a buffer of their own for a holder that takes them over,
  // this one letting go: a copy, as other holders may still share them.
  SecretBuffer take() {
    SecretBuffer out = copy();
    clear();
    return out;
  }
  // Another share of the same bytes: what a secure field is given.
  const SecretHandle& handle() const { return bytes_; }

 private:
  SecretHandle bytes_;
};

}  // namespace rudivedava::sys
