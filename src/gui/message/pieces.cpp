// The view pieces made once for the root message, and the folder button
// that asks the capture panel to show a saved file.
#include "gui/message/window_elements.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"

namespace rudivedava::gui::pieces {

Element reveal_button(const std::string& path, const Palette& p) {
  return reveal_button<Message>(p, Message(msg::CapturePanel{features::capture_panel::RevealFile{path}}));
}

// The root message's builders, made once here for every view that sends it.
template Element caption<Message>(std::string, const Palette&);
template std::unique_ptr<ui::Linear<Message>> column<Message>(float);
template Element busy_spinner<Message>(float, Color, std::uint8_t);
template Element number_field<Message>(const std::map<Num, std::string>&, Num, std::string,
                                       std::function<Message(const std::string&)>);
template Element field_error<Message>(std::string);
template Element top_padded<Message>(Element, float);
template Element panel_row<Message>(std::string, Element, const Palette&);
template Element panel_row<Message>(std::string, Element, std::string, const Palette&);
template Element spread<Message>(Element, Element);
template Element checkbox<Message>(std::string, bool, std::optional<Message>, const Palette&,
                                   std::function<style::ButtonStyle(const Theme&, style::ButtonStatus)>);
template Element output_location<Message>(std::string, const std::string&, const std::optional<std::string>&,
                                          std::string_view, const Palette&);
template Element reveal_button<Message>(const Palette&, Message);
template Element card_header<Message>(std::string, std::optional<std::string>, Message, bool, const Palette&);
template Element segmented<Message>(std::string, std::vector<SegmentOption>, std::size_t, bool, const Palette&,
                                    std::optional<float>);

}  // namespace rudivedava::gui::pieces
