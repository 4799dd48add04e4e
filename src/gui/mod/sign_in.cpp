// The camera sign-in sheet: opened when a connect is refused for want of a
// sign-in, its inputs, the connect with the typed sign-in, remembering it
// in the saved sign-ins store once it worked, forgetting saved ones, and
// the sheet's card.
#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "gui/capture/pieces.hpp"
#include "gui/elements/sheet.hpp"
#include "gui/jobs/oneshot.hpp"
#include "gui/mod/workbench.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/text_input/text_field.hpp"
#include "hint/unicode.hpp"
#include "logins/store/key.hpp"
#include "sys/text.hpp"
#include "types/types.hpp"

namespace rudivedava::gui {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

// Fixed names let sign_in_upkeep ask for focus on fields that the card built separately. Both
// places must use the same constants.
constexpr WidgetId kUserId = ui::named_id("sign-in-user");
constexpr WidgetId kPasswordId = ui::named_id("sign-in-password");

Message sent(sign_in::Input input) { return msg::SignIn{SignInInput(std::move(input))}; }

// A save's or forget's answer as the sheet's input, on the interface
// thread; nothing when the job ended without one.
Task job_answer(jobs::OneShot<sign_in::Reply>::Receiver receiver) {
  // Shared ownership lets the closure be copied without copying the receiver, and keeps the
  // receiver alive as long as the closure.
  auto reply = std::make_shared<jobs::OneShot<sign_in::Reply>::Receiver>(std::move(receiver));
  return Task::step([reply](platform::Shell& shell, const Task::Publish& publish) {
    reply->on_ready([&shell, publish](std::optional<sign_in::Reply> r) {
      // A job that ended without an answer publishes nothing, so the saved names stay as they
      // were.
      if (!r) return;
      Message m = std::visit([](auto& answer) { return sent(sign_in::Input(std::move(answer))); }, *r);
      // Publishing waits for the posted closure because the ready callback may run on the job's
      // thread.
      shell.post([publish, m = std::move(m)]() mutable { publish(std::move(m)); });
    });
  });
}

// One paragraph, wrapped at spaces, whose middle part (the camera's name)
// is set in the emphasised weight; read as one label.
class EmphasisParagraph final : public ui::Widget<Message> {
 public:
  EmphasisParagraph(std::string before, std::string name, std::string after, float size)
      : before_(std::move(before)), name_(std::move(name)), after_(std::move(after)), size_(size) {}

  // The shaped words live in the tree's state: layout fills them and draw only reads them, so a
  // layout has to come before the first draw.
  std::type_index tag() const override { return typeid(State); }
  std::any make_state() const override { return State{}; }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    auto& s = std::any_cast<State&>(tree.state);
    // The state outlasts a single layout, so without this the words of the previous pass would be
    // drawn as well.
    s.words.clear();
    const Font plain{FontFamily::sans, size_}, bold{FontFamily::sans, size_, FontWeight::semibold};
    const float space = context.shaper.shape(" ", plain).width;
    const float step = std::ceil(size_ * 1.3f);
    float x = 0, y = 0, widest = 0;
    bool glued = false;  // the next word follows the last without a space
    // Places one part's words. The position and the glue flag are shared by the three calls, which
    // makes the parts flow as one paragraph despite their different weights.
    auto place = [&](std::string_view part, const Font& font) {
      for (std::size_t at = 0; at < part.size();) {
        const bool starts_with_space = part[at] == ' ';
        while (at < part.size() && part[at] == ' ') ++at;
        // The part ended in spaces, as in "sign-in for ". Dropping the glue gives the next part
        // its gap; otherwise the name would stick to "for".
        if (at >= part.size()) {
          glued = false;
          break;
        }
        const std::size_t end = std::min(part.find(' ', at), part.size());
        Word w{context.shaper.shape(part.substr(at, end - at), font), 0, 0};
        // A part that starts without a space right after one that ended without a space continues
        // the same word: a full stop after the name would get no gap and could not wrap away from
        // it.
        const bool join = glued && !starts_with_space;
        const float gap = (x == 0 || join) ? 0 : space;
        // With a limit of 100, a position of 80, a gap of 4 and a word 30 wide, the sum of 114
        // moves the word to the next line. A word already at the start of a line stays there even
        // if it is too wide, so no empty line appears.
        if (x > 0 && !join && x + gap + w.line.width > limits.max.width) {
          x = 0;
          y += step;
        }
        // Position is tested again because the wrap above may have reset it after the gap was
        // computed; a wrapped word must not be indented by a space.
        w.x = x + (x == 0 ? 0 : gap);
        w.y = y;
        x = w.x + w.line.width;
        widest = std::max(widest, x);
        s.words.push_back(std::move(w));
        at = end;
        glued = at == part.size();
      }
    };
    place(before_, plain);
    place(name_, bold);
    place(after_, plain);
    // The running y is the top of the last line, so one more step covers that line: three lines of
    // 17 end with y at 34 and a height of 51. No words means no height.
    const Size content{widest, s.words.empty() ? 0 : y + step};
    const Size outer = limits.resolve(Length::fill(), Length::shrink(), content);
    return {{0, 0, outer.width, outer.height}, {}};
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const State&>(tree.state);
    const float step = std::ceil(size_ * 1.3f);
    const Color color = Palette::from(context.theme).text;
    for (const auto& w : s.words) {
      // Centres the word's ascent and descent in the line: with a step of 17, an ascent of 12 and
      // a descent of 3, the baseline falls 13 below the top of the line. Rounding puts it on a
      // whole unit.
      const float baseline =
          std::round(node.bounds.y + w.y + (step - (w.line.ascent + w.line.descent)) / 2 + w.line.ascent);
      r.draw_text(w.line, {std::round(node.bounds.x + w.x), baseline}, color);
    }
  }
  void operate(ui::Tree&, const ui::Node& node, Operation& op, ui::Context&) const override {
    op.text(std::nullopt, node.bounds, before_ + name_ + after_);
  }
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override {
    platform::Node n;
    // The number is drawn once, when the state is made, so the label keeps its identity for
    // assistive tools across redraws.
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
    std::uint64_t node_number = accessibility::next_node_number();
  };
  std::string before_, name_, after_;
  float size_;
};

Element<Message> small(std::string t, Color c) {
  // The colour is fixed when the paragraph is built; the palette handed over at drawing time is
  // ignored.
  return std::make_unique<ui::Paragraph<Message>>(std::move(t), Font{FontFamily::sans, 12},
                                                  [c](const Palette&) { return c; });
}

// A labelled field; the masked one carries the sheet's error, so that a
// screen reader says why the password was refused where it is typed again.
Element<Message> field(std::string_view value, WidgetId id, std::string label, bool secure,
                       std::optional<std::function<Message(const std::string&)>> on_input,
                       std::optional<Message> on_submit, std::optional<std::string> error = std::nullopt) {
  // The label above says what goes in: no placeholder repeats it.
  auto f = text_input::text_field<Message>("", value).with_id(id).with_label(label);
  f.with_secure(secure);
  if (secure) f.with_description("Sent only to this camera. Never saved in app preferences.");
  f.with_error(std::move(error));
  // A field given no input handler takes no edits from the sheet's point of view; the card uses
  // this to hold both fields still during an attempt.
  if (on_input) f.with_on_input(std::make_shared<std::function<Message(const std::string&)>>(std::move(*on_input)));
  if (on_submit) f.with_on_submit(std::move(*on_submit));
  f.input.text_size = 13;
  f.input.padding = 7;
  return labelled_field<Message>(std::move(label), std::make_unique<text_input::TextField<Message>>(std::move(f)));
}

}  // namespace

// Draws the sheet purely from its state. While an attempt runs, controls are switched off by
// leaving out their messages rather than by a separate disabled flag.
ui::Element<Message> sign_in_card(const sign_in::Sheet& s, const SignInFacts& facts, const Palette& palette) {
  auto body = ui::column<Message>();
  body->spacing = 14;
  body->width = Length::fill();
  // This flag is set by sign_in_refused when a connect was rejected without a login typed for it;
  // a rejected typed login shows up as the error instead.
  if (s.saved_rejected)
    body->push(std::make_unique<EmphasisParagraph>("The saved sign-in for ", facts.camera,
                                                   " no longer works. Enter the current password.", 13));
  else
    body->push(std::make_unique<EmphasisParagraph>("", facts.camera, " needs a user name and password.", 13));

  const bool open = !s.signing_in;
  const bool allowed = sign_in::submit_allowed(s);
  // One optional message serves Enter in either field and the primary button, so all three become
  // available together. The fields take copies and the button, as the last user, takes the
  // original.
  std::optional<Message> submit;
  if (allowed) submit = sent(sign_in::Submit{});
  std::optional<std::function<Message(const std::string&)>> on_user, on_password;
  if (open) {
    on_user = [](const std::string& t) { return sent(sign_in::User{t}); };
    on_password = [](const std::string& t) { return sent(sign_in::PasswordEdit{sign_in::Password(t)}); };
  }
  auto fields = ui::column<Message>();
  fields->spacing = 10;
  fields->width = Length::fill();
  fields->push(field(s.user, kUserId, "User name", false, std::move(on_user), submit));
  fields->push(field(s.password.view(), kPasswordId, "Password", true,
                     std::move(on_password), submit, s.error));
  body->push(std::move(fields));

  if (s.error) body->push(small(*s.error, palette.ink(palette.danger)));

  // The token test comes before the store test, so such an address gets the explanation and no
  // checkbox. Submit repeats the test, so a remember flag left on cannot lead to a save.
  if (sign_in::carries_token(s.address)) {
    body->push(small("This address carries a token, so it can't be remembered.", palette.text_secondary));
  } else if (facts.can_remember) {
    auto remember = ui::column<Message>();
    remember->spacing = 2;
    std::optional<Message> toggle;
    // The message carries the value to set, not a flip: with the box ticked, a press sends false.
    if (open) toggle = sent(sign_in::Remember{!s.remember});
    remember->push(capture::checkbox("Remember on this computer", s.remember, std::move(toggle), palette));
    remember->push(inset(small(s.remember ? "Saved in your credential store." : "Used for this connection only.",
                               palette.text_secondary),
                         0, 0, 0, 34));
    body->push(std::move(remember));
  }

  auto cancel = button::labelled<Message>("Cancel");
  cancel->label = "Cancel sign-in";
  cancel->padding = 7;
  cancel->style = style::secondary;
  // Unlike the other controls, Cancel keeps its message during an attempt, so the sheet can be
  // left while the connect is still running.
  cancel->on_press = sent(sign_in::Cancel{});
  auto primary_content = ui::row<Message>();
  primary_content->spacing = 7;
  primary_content->cross = ui::Align::center;
  if (s.signing_in) primary_content->push(capture::busy_spinner(12, Color{1, 1, 1, 1}, facts.spinner_phase));
  const char* primary_text = s.signing_in ? "Signing in…" : "Sign in";
  primary_content->push(
      std::make_unique<ui::Text<Message>>(primary_text, Font{FontFamily::sans, 13, FontWeight::medium}, nullptr));
  auto primary = std::make_unique<button::Button<Message>>(std::move(primary_content));
  primary->label = primary_text;
  primary->padding = 7;
  primary->on_press = std::move(submit);
  if (s.signing_in)
    // It keeps its resting look while it works: the spinner says why it takes no press.
    primary->style = [](const Theme& t, style::ButtonStatus) { return style::emphasis(t, style::ButtonStatus::idle); };
  else
    primary->style = style::emphasis;
  auto buttons = ui::row<Message>();
  buttons->spacing = 8;
  buttons->cross = ui::Align::center;
  buttons->width = Length::fill();
  // The empty space takes the spare width and pushes both buttons to the end of the row. The
  // lengths below go by position, so they must follow the order of these three pushes.
  buttons->push(std::make_unique<ui::Space<Message>>(Length::fill(), Length::fixed(0)));
  buttons->push(std::move(cancel));
  buttons->push(std::move(primary));
  buttons->main_lengths = {Length::fill(), Length::shrink(), Length::shrink()};

  Sheet card;
  card.title = "Sign in to camera";
  card.close_message = sent(sign_in::Cancel{});
  card.content = inset(std::move(body), 16, 0, 0, 0);
  card.footer = std::move(buttons);
  card.palette = palette;
  card.width = 420;
  card.max_height = sign_in_height_bound(facts.window_height);
  return sheet(std::move(card));
}

// ---- the workbench's side ----

std::string Workbench::login_key(std::string_view address) const {
  // An address that can form a key is returned as given, not in its key form. The fallback at the
  // end may not form a key at all, which is why callers that need one run try_key on the result.
  if (logins::try_key(address)) return std::string(address);
  // A camera named by its id or serial signs in under the address its
  // family keeps sign-ins under (an ONVIF camera's own id).
  auto kept_under = [&](const types::CameraInfo& c) -> std::optional<std::string> {
    if (c.id != address && c.serial != address) return std::nullopt;
    return families.get().describe(c).sign_in_address;
  };
  // Known cameras are searched before those in the snapshot, and the first match that yields an
  // address wins.
  for (const auto& c : known_cameras)
    if (auto kept = kept_under(c)) return *std::move(kept);
  for (const auto& c : snapshot.cameras)
    if (auto kept = kept_under(c.info)) return *std::move(kept);
  return std::string(address);
}

// Answers from the names held in memory, without reading the store. An address that forms no key
// counts as having no saved name.
std::optional<std::string> Workbench::saved_user(std::string_view address) const {
  const auto key = logins::try_key(login_key(address));
  if (!key) return std::nullopt;
  const auto it = saved_logins.find(*key);
  if (it == saved_logins.end()) return std::nullopt;
  return it->second;
}

void Workbench::load_saved_logins() {
  // A fixture's names must survive, so nothing is read over them.
  if (scene.sign_in_fixture) return;
  // Replaces the whole map; without a store it becomes empty, so no stale names remain to be
  // offered.
  saved_logins = sign_ins ? sign_in::read_saved(*sign_ins) : std::map<std::string, std::string>{};
}

// Starts the save on the workers and returns a task that later delivers the Saved answer to the
// sheet's input. Without a store there is nothing to wait for and the task is empty.
Task Workbench::save_sign_in(std::string key, logins::Login login) {
  if (!sign_ins) return {};
  auto [answer, reply] = jobs::OneShot<sign_in::Reply>::make();
  try {
    sign_in::save(*workers, *sign_ins, std::move(key), std::move(login), std::move(answer));
  } catch (const std::exception& e) {
    // A throw means no answer will arrive, so the notice is shown here instead of in
    // sign_in_answered. The connection itself stands.
    show_notice(fmt::format("Connected, but the sign-in couldn't be saved: {}", e.what()), std::nullopt,
                notice::Level::warning);
    return {};
  }
  return job_answer(std::move(reply));
}

// The address_too flag travels with the job and returns in the Forgot answer, where it selects the
// wording of the notice.
Task Workbench::forget_sign_in(std::string key, bool address_too) {
  if (!sign_ins) return {};
  auto [answer, reply] = jobs::OneShot<sign_in::Reply>::make();
  try {
    sign_in::forget(*workers, *sign_ins, std::move(key), address_too, std::move(answer));
  } catch (const std::exception&) {
    // Nothing started, nothing changed: the row stays for another try.
    return {};
  }
  return job_answer(std::move(reply));
}

// A failed connect takes one of two paths: an authentication error puts up a new sheet, or
// replaces the open one, while another error is only written into a sheet already open for the
// same key.
void Workbench::sign_in_refused(const features::connect_bar::Outcome& done, const Error& error) {
  const std::string& address = done.camera;
  const std::string key = login_key(address);
  const auto word = types::error_transport_code(error);
  if (logins::is_auth_error(error)) {
    // Cancelling during an attempt marks it dismissed, so its late refusal must not bring the
    // sheet back.
    if (done.dismissed) return;
    // Built beside the old sheet and swapped in at the end, because the user name may still have
    // to be read from the old one. Whatever is not copied, the typed password included, starts
    // again from its default.
    sign_in::Sheet sheet;
    sheet.address = key;
    // Whom to ask for: the name already in the sheet, the one typed in
    // the address, the saved one, or one saved for the same host.
    if (sign_in_sheet && sign_in_sheet->address == key) sheet.user = sign_in_sheet->user;
    else if (done.address_user) sheet.user = *done.address_user;
    else if (auto saved = saved_user(address)) sheet.user = *saved;
    else {
      const std::string origin = sign_in::address_origin(key);
      // The map is ordered by key, so when several saved sign-ins share the origin, the first key
      // in that order supplies the name.
      for (const auto& [saved_key, user] : saved_logins)
        if (sign_in::address_origin(saved_key) == origin) {
          sheet.user = user;
          break;
        }
    }
    // Only an outright rejection is explained. Other authentication errors leave both fields
    // unset, and the card then simply asks for a user name and password.
    if (word == "auth_rejected") {
      if (done.login_supplied) sheet.error = std::string(sign_in::kRejected);
      else sheet.saved_rejected = true;
    }
    sign_in_sheet = std::move(sheet);
    return;
  }
  // A sheet for another camera is left alone. Clearing signing_in lets the fields take input again
  // beneath the error text.
  if (sign_in_sheet && sign_in_sheet->address == key) {
    sign_in_sheet->signing_in = false;
    sign_in_sheet->error = error.text();
    sign_in_sheet->password_edited = false;
  }
}

// Closes the sheet only if it belongs to the camera that connected; one opened for a different
// camera stays.
Task Workbench::sign_in_connected(const std::string& camera, std::optional<logins::Login> to_save) {
  const std::string key = login_key(camera);
  if (sign_in_sheet && sign_in_sheet->address == key) sign_in_sheet.reset();
  if (!to_save) return {};
  logins::Login login = std::move(*to_save);
  // An optional that was moved from still holds an object, so the reset destroys that remainder
  // before the save begins.
  to_save.reset();
  // An address that yields no key is not saved, and nothing is said.
  if (auto saved_key = logins::try_key(key)) return save_sign_in(std::move(*saved_key), std::move(login));
  return {};
}

void Workbench::sign_in_answered(const sign_in::Reply& reply) {
  if (const auto* saved = std::get_if<sign_in::Saved>(&reply)) {
    if (saved->error) {
      show_notice(fmt::format("Connected, but the sign-in couldn't be saved: {}", *saved->error), std::nullopt,
                  notice::Level::warning);
    } else {
      // The name enters the map only after the store has confirmed it, so saved_user doesn't offer
      // a sign-in whose save failed.
      saved_logins[saved->key] = saved->user;
      show_notice(fmt::format("Signed in to {}. Saved on this computer.", sign_in::notice_name(saved->key)),
                  std::nullopt, notice::Level::info);
    }
    return;
  }
  const auto& forgot = std::get<sign_in::Forgot>(reply);
  if (forgot.error) {
    set_status("Could not forget the saved sign-in", *forgot.error, notice::Level::error);
  } else {
    saved_logins.erase(forgot.key);
    show_notice(forgot.address_too ? fmt::format("Forgot {} and its saved sign-in.", sign_in::notice_name(forgot.key))
                                   : fmt::format("Removed the saved sign-in for {}.", sign_in::notice_name(forgot.key)),
                std::nullopt, notice::Level::info);
  }
  // Runs after a failed forget too, bringing the map back in line with the store. With a fixture
  // it does nothing, and the erase above is what counts.
  load_saved_logins();
}

// Job answers are handled first because they must get through with no sheet open. All later
// branches work on the open sheet.
Task Workbench::sign_in_input(const sign_in::Input& input) {
  // The jobs answer whether or not the sheet is open.
  if (const auto* saved = std::get_if<sign_in::Saved>(&input)) {
    sign_in_answered(*saved);
    return {};
  }
  if (const auto* forgot = std::get_if<sign_in::Forgot>(&input)) {
    sign_in_answered(*forgot);
    return {};
  }
  if (!sign_in_sheet) return {};
  sign_in::Sheet& s = *sign_in_sheet;
  if (const auto* u = std::get_if<sign_in::User>(&input)) {
    // The card already withholds its handlers during an attempt; this covers an edit that was
    // queued before it was redrawn.
    if (!s.signing_in) s.user = u->text;
    return {};
  }
  if (const auto* p = std::get_if<sign_in::PasswordEdit>(&input)) {
    if (s.signing_in) return {};
    s.password = p->text;  // the old bytes are zeroed as they are replaced
    s.password_edited = true;
    return {};
  }
  if (const auto* r = std::get_if<sign_in::Remember>(&input)) {
    if (!s.signing_in) s.remember = r->on;
    return {};
  }
  if (std::holds_alternative<sign_in::Cancel>(input)) {
    // Dismissing has to come before the reset: the comparison reads the address through a
    // reference into the sheet, which the reset destroys.
    if (s.signing_in) {
      // The attempt runs on, but a refusal no longer reopens the sheet and
      // a success saves nothing.
      features::connect_bar::dismiss_sign_in(
          connect_bar, [&](const std::string& camera) { return login_key(camera) == s.address; });
    }
    sign_in_sheet.reset();
    return {};
  }
  // Submit.
  if (!sign_in::submit_allowed(s)) return {};
  // The password is read through a view into the sheet, so validation must finish before the
  // clear. From here on the sheet no longer holds it, whether or not the login was accepted.
  auto login = sign_in::validate(s.user, s.password.view());
  s.password.clear();
  s.password_edited = false;
  // The user name stays in its field, but the password has to be typed again.
  if (!login) {
    s.error = std::string(sign_in::kControlCharacters);
    return {};
  }
  s.signing_in = true;
  s.error.reset();
  // All three must hold: the box ticked, a store to write to, and an address without a token.
  const bool remember = s.remember && sign_ins && !sign_in::carries_token(s.address);
  // The address is copied and the sheet is looked up anew afterwards, because the reference into
  // it can't be relied on once the connect has run.
  Task connecting = connect_to(std::string(s.address), std::move(*login), remember);
  // A connect that could not be sent leaves the sheet for another try.
  if (sign_in_sheet && !job_pending(Job::connect, sign_in_sheet->address)) sign_in_sheet->signing_in = false;
  return connecting;
}

// Exchanging the flag makes each request for focus fire once; otherwise later calls would keep
// pulling focus back from the field in use. The sheet is tested first, so the flag is never read
// without one.
Task Workbench::sign_in_upkeep() {
  if (!sign_in_sheet || !std::exchange(sign_in_sheet->focus_pending, false)) return {};
  // A sheet that opens with a name filled in, say "admin", goes straight to the password; an empty
  // name puts focus on the user field.
  const WidgetId target = sign_in_sheet->user.empty() ? kUserId : kPasswordId;
  return Task::operation([target] { return std::make_unique<FocusById>(target); });
}

}  // namespace rudivedava::gui
