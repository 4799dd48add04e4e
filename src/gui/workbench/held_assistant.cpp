// The assistant's state holder, in a file of its own: its header alone is
// most of what a window file may take to compile.
#include "gui/features/assistant/assistant.hpp"
#include "gui/workbench/held_impl.hpp"

RDV_HELD(rudivedava::gui::features::assistant::State)
