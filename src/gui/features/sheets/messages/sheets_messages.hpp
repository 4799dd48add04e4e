#pragma once
// What the sheet layer hears: a close or quit asked for and the close
// dialog's two buttons, and what the window tells it: a window's close
// button, the window in use, the final save that failed and a backdrop a
// sheet opened at once.

#include <string>
#include <string_view>
#include <variant>

#include "gui/platform/shell.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::sheets {

using platform::WindowId;

// The close button of one of the workbench's windows, or Close Window.
struct CloseRequested {
  WindowId window = 0;
};
// Quit, from the keyboard or the menu.
struct RequestQuit {};
// The close dialog's Close, or its Retry.
struct ConfirmClose {};
// The close dialog's Cancel.
struct CancelClose {};
// The close finished from outside the window (every window quits).
struct FinishClose {
  bool quit = false;
};
// The final save failed with this error: the window stays, and the dialog
// says so.
struct SaveFailed {
  std::string error;
  bool quit = false;
};
// A window of the workbench is the one in use now (it took focus, or a
// sheet's own window opened or closed).
struct InUse {
  WindowId window = 0;
};
// A sheet opened settled: the backdrop shows at this strength at once.
struct BackdropAt {
  float strength = 0;
};

// Quitting (or closing the window) while the assistant still works: the
// quit dialog asks first.
struct AskQuitAssistant {
  bool quit = true;  // false: the window's close button
};
// The quit dialog's Keep running: the quit is called off.
struct KeepAssistantRunning {};
// The quit dialog's Stop and quit: the assistant's work stops, then every
// window quits.
struct StopAssistantAndQuit {};

RDV_MESSAGE_LIST(Msg, CloseRequested, RequestQuit, ConfirmClose, CancelClose, FinishClose, SaveFailed, InUse,
                 BackdropAt, AskQuitAssistant, KeepAssistantRunning, StopAssistantAndQuit);

}  // namespace rudivedava::gui::features::sheets
