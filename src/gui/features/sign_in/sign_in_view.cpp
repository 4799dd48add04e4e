/*
 * Builds the sign-in card from a Model: an opening sentence, the two fields, any error, the
 * remember choice and the footer buttons. What the user does leaves as a Msg, and view() only
 * reads the sheet. One optional submit message feeds both fields and the primary button, so they
 * accept or refuse together. While a sign-in runs, the input handlers and the remember toggle are
 * withheld, but Cancel keeps its message. EmphasisParagraph shapes its words in layout() and
 * leaves them in the tree's state, where draw() finds them.
 */
#include "gui/features/sign_in/sign_in_view.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/pieces/pieces_impl.hpp"
#include "gui/toolkit/elements/sheet_frame_impl.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/elements.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::sign_in {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

// One paragraph, wrapped at spaces, whose middle part (the camera's name)
// is set in the emphasised weight; read as one label.
class EmphasisParagraph final : public ui::Widget<Msg> {
 public:
  EmphasisParagraph(std::string before, std::string name, std::string after, float size)
      : before_(std::move(before)), name_(std::move(name)), after_(std::move(after)), size_(size) {}

  // Names the type make_state() puts in the tree; layout(), draw() and accessibility() cast back
  // to that same type.
  std::type_index tag() const override { return typeid(State); }
  std::any make_state() const override { return State{}; }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    auto& s = std::any_cast<State&>(tree.state);
    // The state outlives one layout, so the words of the previous one must go or they would be
    // drawn twice.
    s.words.clear();
    const Font plain{FontFamily::sans, size_}, bold{FontFamily::sans, size_, FontWeight::semibold};
    const float space = context.shaper.shape(" ", plain).width;
    // Line height, rounded up to a whole unit: size 13 gives 16.9, so 17. draw() repeats this
    // formula, and the two must stay equal for the text to sit inside its line.
    const float step = std::ceil(size_ * 1.3f);
    float x = 0, y = 0, widest = 0;
    bool glued = false;  // the next word follows the last without a space
    // Places one part's words after those already placed. The pen position, the widest line and
    // `glued` carry over between calls, so the parts must be placed in reading order.
    auto place = [&](std::string_view part, const Font& font) {
      for (std::size_t at = 0; at < part.size();) {
        // Noted before the spaces are skipped, because a leading space is what separates this part
        // from a word that ended the one before.
        const bool starts_with_space = part[at] == ' ';
        while (at < part.size() && part[at] == ' ') ++at;
        // Only spaces were left, so the part ended in a space and the next part starts with a gap.
        if (at >= part.size()) {
          glued = false;
          break;
        }
        const std::size_t end = std::min(part.find(' ', at), part.size());
        Word w{context.shaper.shape(part.substr(at, end - at), font), 0, 0};
        const bool join = glued && !starts_with_space;
        // A run of spaces counts as one gap, as wide as a plain space even beside bold words. A
        // line's first word and a joined word get none.
        const float gap = (x == 0 || join) ? 0 : space;
        // A word too wide for any line still goes at the start of one, since x > 0 fails there. A
        // joined word is not parted from its neighbour.
        if (x > 0 && !join && x + gap + w.line.width > limits.max.width) {
          x = 0;
          y += step;
        }
        w.x = x + (x == 0 ? 0 : gap);
        w.y = y;
        x = w.x + w.line.width;
        widest = std::max(widest, x);
        s.words.push_back(std::move(w));
        at = end;
        // True only when the part ends in a word: "Cam" followed by ", ready" stays "Cam, ready",
        // while "for " followed by "Cam" gets its gap.
        glued = at == part.size();
      }
    };
    place(before_, plain);
    place(name_, bold);
    place(after_, plain);
    // y is the top of the last line, so one more step closes the height: two lines of 17 give 17 +
    // 17 = 34.
    const Size content{widest, s.words.empty() ? 0 : y + step};
    const Size outer = limits.resolve(Length::fill(), Length::shrink(), content);
    return {{0, 0, outer.width, outer.height}, {}};
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const State&>(tree.state);
    const float step = std::ceil(size_ * 1.3f);
    const Color color = Palette::from(context.theme).text;
    for (const auto& w : s.words) {
      // Centres the glyphs' height in the line, then goes down by the ascent: with step 17, ascent
      // 12 and descent 3, the baseline is 1 + 12 = 13 below the line's top.
      const float baseline =
          std::round(node.bounds.y + w.y + (step - (w.line.ascent + w.line.descent)) / 2 + w.line.ascent);
      r.draw_text(w.line, {std::round(node.bounds.x + w.x), baseline}, color);
    }
  }
  void operate(ui::Tree&, const ui::Node& node, Operation& op, ui::Context&) const override {
    // Joined with nothing between, so the spaces at the seams must be in the parts themselves.
    op.text(std::nullopt, node.bounds, before_ + name_ + after_);
  }
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override {
    platform::Node n;
    n.id = std::any_cast<const State&>(tree.state).node_number;
    n.role = platform::Role::label;
    n.label = before_ + name_ + after_;
    n.bounds = node.bounds;
    out.push_back(std::move(n));
  }

 private:
  struct Word {
    platform::ShapedLine line;
    float x, y;
  };
  struct State {
    std::vector<Word> words;
    // Drawn once when the state is made, so the node keeps its number through later layouts.
    std::uint64_t node_number = accessibility::next_node_number();
  };
  std::string before_, name_, after_;
  float size_;
};

Element<Msg> small(std::string t, Color c) {
  return std::make_unique<ui::Paragraph<Msg>>(std::move(t), Font{FontFamily::sans, 12},
                                                  [c](const Palette&) { return c; });
}

// A labelled field; the masked one carries the sheet's error, so that a
// screen reader says why the password was refused where it is typed again.
Element<Msg> field(std::string_view value, const sys::SecretHandle* secret, WidgetId id, std::string label,
                       std::optional<std::function<Msg(const std::string&)>> on_input,
                       std::optional<Msg> on_submit, std::optional<std::string> error = std::nullopt) {
  // The label above says what goes in: no placeholder repeats it.
  auto f = text_input::text_field<Msg>("", value).with_id(id).with_label(label);
  // A handle, not a flag, marks the password field; the user name passes null.
  if (secret) {
    f.with_secret(*secret);
    f.with_description("Sent only to this camera. Never saved in app preferences.");
  }
  f.with_error(std::move(error));
  // Without a handler the field reports no typing, which is how view() closes it during a sign-in.
  if (on_input) f.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(std::move(*on_input)));
  if (on_submit) f.with_on_submit(std::move(*on_submit));
  f.input.text_size = 13;
  f.input.padding = 7;
  // The label is moved only here, after with_label() above has used it.
  return labelled_field<Msg>(std::move(label), std::make_unique<text_input::TextField<Msg>>(std::move(f)));
}

}  // namespace

ui::Element<Msg> view(const Model& model, const Palette& palette) {
  const Sheet& s = model.sheet;
  auto body = ui::column<Msg>();
  body->spacing = 14;
  body->width = Length::fill();
  // The literals carry the spaces around the camera's name; the paragraph adds no gap without one.
  if (s.saved_rejected)
    body->push(std::make_unique<EmphasisParagraph>("The saved sign-in for ", model.camera,
                                                   " no longer works. Enter the current password.", 13));
  else
    body->push(std::make_unique<EmphasisParagraph>("", model.camera, " needs a user name and password.", 13));

  const bool open = !s.signing_in;
  const bool allowed = submit_allowed(s);
  // Stays empty unless submit_allowed() agrees.
  std::optional<Msg> submit;
  if (allowed) submit = Submit{};
  std::optional<std::function<Msg(const std::string&)>> on_user, on_password;
  if (open) {
    on_user = [](const std::string& t) { return User{t}; };
    on_password = [](const std::string& t) { return PasswordEdit{Password(t)}; };
  }
  auto fields = ui::column<Msg>();
  fields->spacing = 10;
  fields->width = Length::fill();
  fields->push(field(s.user, nullptr, user_field_id, "User name", std::move(on_user), submit));
  fields->push(field("", &s.password.handle(), password_field_id, "Password", std::move(on_password), submit,
                     s.error));
  body->push(std::move(fields));

  // The password field has the same text as its error; here it is also visible and has the alert
  // role.
  if (s.error)
    body->push(accessibility::label::label<Msg>(small(*s.error, palette.ink(palette.danger)), platform::Role::alert,
                                                    *s.error));

  // The token is tested first, so such an address gets no checkbox even where remembering is
  // possible. With neither case, nothing is shown.
  if (carries_token(s.address)) {
    body->push(small("This address carries a token, so it can't be remembered.", palette.text_secondary));
  } else if (model.can_remember) {
    auto remember = ui::column<Msg>();
    remember->spacing = 2;
    std::optional<Msg> toggle;
    // Carries the value wanted after the press, not the present one.
    if (open) toggle = Remember{!s.remember};
    remember->push(pieces::checkbox<Msg>("Remember on this computer", s.remember, std::move(toggle), palette));
    remember->push(inset<Msg>(small(s.remember ? "Saved in your credential store." : "Used for this connection only.",
                               palette.text_secondary),
                         0, 0, 0, 34));
    body->push(std::move(remember));
  }

  auto cancel = button::labelled<Msg>("Cancel");
  cancel->label = "Cancel sign-in";
  cancel->padding = 7;
  cancel->style = style::secondary;
  cancel->on_press = Cancel{};
  auto primary_content = ui::row<Msg>();
  primary_content->spacing = 7;
  primary_content->cross = ui::Align::center;
  if (s.signing_in) primary_content->push(pieces::busy_spinner<Msg>(12, Color{1, 1, 1, 1}, model.spinner_phase));
  // One text serves as caption and label, so what is read out matches what is shown.
  const char* primary_text = s.signing_in ? "Signing in…" : "Sign in";
  primary_content->push(
      std::make_unique<ui::Text<Msg>>(primary_text, Font{FontFamily::sans, 13, FontWeight::medium}, nullptr));
  auto primary = std::make_unique<button::Button<Msg>>(std::move(primary_content));
  primary->label = primary_text;
  primary->padding = 7;
  // The last use of `submit`: the fields took copies, so this move must stay after them.
  primary->on_press = std::move(submit);
  if (s.signing_in)
    // It keeps its resting look while it works: the spinner says why it takes no press.
    primary->style = [](const Theme& t, style::ButtonStatus) { return style::emphasis(t, style::ButtonStatus::idle); };
  else
    primary->style = style::emphasis;
  auto buttons = ui::row<Msg>();
  buttons->spacing = 8;
  buttons->cross = ui::Align::center;
  buttons->width = Length::fill();
  buttons->push(std::make_unique<ui::Space<Msg>>(Length::fill(), Length::fixed(0)));
  buttons->push(std::move(cancel));
  buttons->push(std::move(primary));
  // One length for each child in the order pushed: the spacer takes the spare width and holds both
  // buttons at the row's end.
  buttons->main_lengths = {Length::fill(), Length::shrink(), Length::shrink()};

  BasicSheet<Msg> card;
  card.title = "Sign in to camera";
  card.close_message = Cancel{};
  card.content = inset<Msg>(std::move(body), 16, 0, 0, 0);
  card.footer = std::move(buttons);
  card.palette = palette;
  card.width = 420;
  card.max_height = model.max_height;
  return gui::sheet(std::move(card));
}

}  // namespace rudivedava::gui::features::sign_in
