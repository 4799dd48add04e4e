/*
 * Holds the current global menu in one process-wide atomic pointer, null until provided and never
 * owned here.
 */
#include "gui/platform/global_menu.hpp"

#include <atomic>

namespace rudivedava::gui::platform {

namespace {
std::atomic<GlobalMenu*> provided{nullptr};
}

GlobalMenu* global_menu() { return provided.load(); }
void provide_global_menu(GlobalMenu* menu) { provided.store(menu); }

}  // namespace rudivedava::gui::platform
