#pragma once
// Runs an action when a scope ends, however it ends, unless dismissed: the
// undo step of a half-done change (remove a temporary file, close a handle
// that a C library gave us) written once beside the step it undoes.
//
//   sys::ScopeExit remove_temp([&] { ::unlink(temp.c_str()); });
//   ... work that may throw ...
//   remove_temp.dismiss();  // kept

#include <type_traits>
#include <utility>

namespace rudivedava::sys {

template <class F>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(F action) noexcept(std::is_nothrow_move_constructible_v<F>) : action_(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (armed_) action_();
  }
  void dismiss() noexcept { armed_ = false; }

 private:
  F action_;
  bool armed_ = true;
};

}  // namespace rudivedava::sys
