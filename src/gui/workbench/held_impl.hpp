#pragma once
// The holder's members, for the files that compile it for each feature
// state; every other file links to those.

#include <memory>
#include <utility>

#include "gui/workbench/held.hpp"

namespace rudivedava::gui {

template <class T>
Held<T>::Held() : value_(std::make_unique<T>()) {}
template <class T>
Held<T>::Held(Held&&) noexcept = default;
template <class T>
Held<T>& Held<T>::operator=(Held&&) noexcept = default;
template <class T>
Held<T>::~Held() = default;
template <class T>
Held<T>& Held<T>::operator=(T&& value) {
  *value_ = std::move(value);  // in place: the state keeps its address, as a member would
  return *this;
}

template <class T>
bool busy(const Held<T>& held) {
  return busy(*held);
}

}  // namespace rudivedava::gui

// The holder of one feature state, compiled here.
#define RDV_HELD(T)                        \
  template class rudivedava::gui::Held<T>; \
  template bool rudivedava::gui::busy<T>(const rudivedava::gui::Held<T>&);
