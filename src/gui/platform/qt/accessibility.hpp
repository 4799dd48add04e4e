#pragma once
// The accessibility tree of each window as Qt accessible interfaces, which
// Qt's AT-SPI bridge shows to screen readers (private to this module).

#include <QAccessible>
#include <QWindow>
#include <map>
#include <memory>

#include "gui/platform/qt/qt.hpp"

namespace rudivedava::gui::platform::qt {

class NodeInterface;
class RootInterface;

class Publisher final : public AccessibilityPublisher {
 public:
  explicit Publisher(Shell::Impl& shell) : shell_(shell) {}
  ~Publisher() override;
  void publish(std::uint64_t window, Node root) override;
  bool active() const override { return QAccessible::isActive(); }

  // The window's root interface (made on first use).
  QAccessibleInterface* root(WindowId window, QWindow* qwindow);
  void forget(WindowId window);
  void clear();

  // Used by the interfaces.
  const Node* node(WindowId window, std::uint64_t id) const;
  const Node* tree(WindowId window) const;
  QAccessibleInterface* interface_for(WindowId window, std::uint64_t id);
  QWindow* qwindow(WindowId window) const;
  std::uint64_t parent_of(WindowId window, std::uint64_t id) const;
  void request(WindowId window, Request r);

 private:
  struct PerWindow {
    QWindow* qwindow = nullptr;
    RootInterface* root = nullptr;
    Node tree;
    std::map<std::uint64_t, const Node*> nodes;
    std::map<std::uint64_t, std::uint64_t> parents;
    std::map<std::uint64_t, NodeInterface*> interfaces;
  };
  Shell::Impl& shell_;
  std::map<WindowId, PerWindow> windows_;
};

void install_accessibility_factory();

}  // namespace rudivedava::gui::platform::qt
