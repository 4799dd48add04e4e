// A feature's update written as a match over its message, compiled three
// ways by compile_check.cmake: every alternative handled (builds), one left
// out (must not build), and a catch-all branch (must not build).
#include <string>

#include "gui/features/guide_sheet/messages/guide_sheet_messages.hpp"
#include "match/match.hpp"

namespace guide = rudivedava::gui::features::guide_sheet;
using rudivedava::match::match;
using rudivedava::match::OneOf;

std::string update(const guide::Msg& message) {
  const auto shown = [](const guide::ShowGuide& m) { return std::string(m.show ? "guide" : ""); };
  const auto pages = [](const OneOf<guide::ShowAgentSheet, guide::ShowConnectingHelp> auto& m) {
    return std::string(m.show ? "page" : "");
  };
  const auto detail = [](const guide::SheetDetail& m) { return std::to_string(m.detail); };
  const auto about = [](const guide::ShowAbout& m) { return std::string(m.show ? "about" : ""); };
  const auto asked = [](const OneOf<guide::Follow, guide::RevealCapture, guide::CopyText> auto&) {
    return std::string("asked");
  };
#if defined(RDV_LEAVE_ONE_OUT)
  return match(message, shown, pages, detail, asked);
#elif defined(RDV_CATCH_ALL)
  return match(message, shown, about, asked, [](const auto&) { return std::string(); });
#else
  return match(message, shown, pages, detail, about, asked);
#endif
}
