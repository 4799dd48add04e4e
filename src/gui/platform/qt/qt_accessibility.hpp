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

class Publisher final : public AccessibilityPublisher, public QAccessible::ActivationObserver {
 public:
  explicit Publisher(Shell::Impl& shell);
  ~Publisher() override;
  void publish(std::uint64_t window, Node root) override;
  bool active() const override { return QAccessible::isActive(); }
  bool attached(std::uint64_t window) const override;
  // A screen reader began to listen: every window is asked for its tree.
  void accessibilityActiveChanged(bool active) override;

  // A window the shell opened: its root exists from then on, so changes are
  // announced before any screen reader has walked the tree.
  void attach(WindowId window, QWindow* qwindow);
  // The window's root interface; none once the window is forgotten, so a
  // screen reader asking while a closed window waits to be deleted makes
  // no root that Qt then deletes with the window.
  QAccessibleInterface* root(WindowId window);
  // The root of one of the shell's windows, for Qt's interface factory.
  QAccessibleInterface* root_of(QObject* object);
  void forget(WindowId window);
  void clear();

  // Used by the interfaces.
  const Node* node(WindowId window, std::uint64_t id) const;
  const Node* tree(WindowId window) const;
  QAccessibleInterface* interface_for(WindowId window, std::uint64_t id);
  QWindow* qwindow(WindowId window) const;
  std::uint64_t parent_of(WindowId window, std::uint64_t id) const;
  // The nodes the node names (those listing it as labelled by).
  std::vector<std::uint64_t> labels_for(WindowId window, std::uint64_t id) const;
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
  struct Seen;  // what a node showed at the last publication
  void announce(WindowId window, PerWindow& pw, const std::map<std::uint64_t, Seen>& before, bool first);
  Shell::Impl& shell_;
  std::map<WindowId, PerWindow> windows_;
};

// Lets Qt find the root of a shell window from the window alone, as its
// bridge does when it lists the application's windows.
void install_accessibility_factory(Publisher& publisher);

}  // namespace rudivedava::gui::platform::qt
