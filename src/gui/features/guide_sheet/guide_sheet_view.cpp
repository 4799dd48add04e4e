/*
 * Builds what the guide sheet shows: view() picks the quick guide, the About page or the agent
 * briefing and pairs it with the message that dismisses that page. Elements are made from the
 * ViewContext on each call, and a press or scroll comes back as a Msg for the feature's update().
 * The agent page depends on agent_command_line(): its result starts the status command and,
 * through agent_briefing(), the text to paste, so without it the page shrinks to one notice. The
 * About page lists bundled_parts() and build_line(), both settled when the program is compiled.
 */
#include "gui/features/guide_sheet/guide_sheet_view.hpp"

#include <fmt/format.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"
#include "gui/toolkit/elements/sheet_frame_impl.hpp"
#include "gui/toolkit/ui/elements.hpp"

namespace rudivedava::gui::features::guide_sheet {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

// The colour is a function of the palette rather than a finished colour, so callers such as
// quiet() need no palette at hand. A null function leaves the choice to ui::Paragraph.
Element<Msg> paragraph(std::string t, std::function<Color(const Palette&)> color = nullptr) {
  return std::make_unique<ui::Paragraph<Msg>>(std::move(t), Font{FontFamily::sans, 13}, std::move(color));
}

Element<Msg> heading(std::string t) {
  return std::make_unique<ui::Text<Msg>>(std::move(t), Font{FontFamily::sans, 15, FontWeight::semibold}, nullptr);
}

Element<Msg> quiet(std::string t) {
  return paragraph(std::move(t), [](const Palette& p) { return p.text_secondary; });
}

// Only the value 1 reads as PowerShell; 0 and every other value get the bash or zsh wording, so a
// further kind of shell needs its own case here.
std::string_view shell_name(const agents::CommandContext& context) {
  return context.shell == 1 ? "PowerShell" : "bash or zsh";
}

// The agent briefing sheet's body.
Element<Msg> agent_body(const ViewContext& c, const Palette& palette) {
  auto col = ui::column<Msg>();
  col->spacing = 10;
  col->width = Length::fill();
  // Both come from the same context and session name, and the briefing is absent only when its own
  // prefix is. The early return below guards every later dereference of the two, and leaves the
  // page without any copy button.
  const auto prefix = agent_command_line(c.agent, c.session_name);
  const auto briefing = agent_briefing(c.agent, c.session_name);
  if (!prefix || !briefing) {
    col->push(paragraph(
        "Terminal commands are unavailable because this app's executable or session directory could not be resolved "
        "safely."));
    return col;
  }
  // This program always runs from where it was installed: the warnings
  // about a disk image or a temporary copy have no case here. The first
  // heading stands clear of the rule above it.
  col->push(std::make_unique<ui::Space<Msg>>(Length::fixed(0), Length::fixed(6)));
  col->push(heading("Give your agent this workbench"));
  col->push(paragraph("Use Claude Code, Codex, Antigravity or another harness that can run local commands. Your harness "
                      "supplies its own model connection; no Rudivedava API key is needed."));
  col->push(quiet(fmt::format("Session: {}", c.session_name)));
  col->push(paragraph("Paste the briefing into your harness, then describe what you want to capture. It includes this "
                      "app's executable path and session."));
  // Asked with the very text the button copies below. If the two strings differed, the check mark
  // and "Briefing copied" would no longer speak for this button.
  const bool copied = c.copied_recently(*briefing);
  // The lambda is called on the spot and its row becomes the button's content, so capturing
  // `copied` by reference is fine: nothing keeps the lambda afterwards.
  auto copy = std::make_unique<button::Button<Msg>>([&] {
    auto row = ui::row<Msg>();
    row->spacing = 6;
    row->cross = ui::Align::center;
    // In the label's white: the accent's text colour would be blue on the blue fill.
    row->push(icon<Msg>(copied ? Icon::check_circle : Icon::copy, Color{1, 1, 1, 1}, 13));
    row->push(std::make_unique<ui::Text<Msg>>(copied ? "Briefing copied" : "Copy agent briefing",
                                              Font{FontFamily::sans, 13, FontWeight::medium}, nullptr));
    return row;
  }());
  // Follows the visible caption through both states; change the two together.
  copy->label = copied ? "Briefing copied" : "Copy agent briefing";
  copy->description = "Copy instructions and read-only commands for this running session";
  copy->style = style::emphasis;
  copy->padding = 7;
  copy->id = ui::named_id("agent-copy-briefing");
  copy->on_press = Msg(CopyText{*briefing});
  col->push(std::move(copy));

  col->push(heading("Check the connection"));
  col->push(paragraph("Run this in a terminal on the same computer and under the same user account. Keep this window "
                      "open. Commands use the running application even when rudivedava is not on PATH."));
  // The same prefix heads the commands in the briefing, so this check exercises the session the
  // agent will be told to use. With a prefix P the box shows "P status --json".
  const std::string status = *prefix + " status --json";
  col->push(scene::copy_box(status, c.copied_recently(status), palette));
  col->push(quiet(fmt::format("Commands are for {}.", shell_name(c.agent))));
  // agent_briefing() adds its own sentence under the same condition, so the page and the pasted
  // text agree about the custom directory.
  if (c.agent.session_dir) col->push(quiet("Commands include this app's custom RUDIVEDAVA_SESSION_DIR."));

  col->push(heading("Step in when needed"));
  col->push(paragraph("Open Activity to follow the agent's actions and saved files. Pause your harness before editing "
                      "camera controls, then ask it to inspect the session again. Captures, schedules and recordings "
                      "already accepted can keep running after a harness stops; check their status."));

  col->push(heading("Prefer to ask inside Rudivedava?"));
  col->push(paragraph("Quick Command uses your chosen provider and API key or local model. Review a plan first, approve "
                      "each change, or run a camera capture task with limits."));
  // The panel opens in place of this sheet, which gives way to it.
  auto assistant = button::labelled<Msg>("Open Quick Command…");
  assistant->label = "Open built-in assistant from agent setup";
  assistant->padding = 7;
  assistant->id = ui::named_id("agent-open-quick-command");
  // update() hands Follow on as an event and leaves the sheet's state alone, so this press does
  // not by itself close the sheet within this feature.
  assistant->on_press = Msg(Follow{Offer::open_quick_command});
  col->push(std::move(assistant));
  return col;
}

// The About page: the name and version, how this copy was built, and the
// parts it is built with under their licences.
Element<Msg> about_body(const ViewContext& c) {
  auto col = ui::column<Msg>();
  col->spacing = 10;
  col->width = Length::fill();
  col->push(std::make_unique<ui::Space<Msg>>(Length::fixed(0), Length::fixed(6)));
  col->push(heading("Rudivedava"));
  col->push(paragraph("A camera capture workbench: live view, capture, recording and analysis for machine-vision, "
                      "network and local cameras."));
  col->push(quiet(fmt::format("Version: {}", c.version_line)));
  col->push(quiet(fmt::format("Build: {}", build_line())));
  col->push(heading("Built with"));
  // The first entry, for example, reads "Noto Sans (interface font, compiled in): SIL Open Font
  // License 1.1".
  for (const Part& part : bundled_parts())
    col->push(paragraph(fmt::format("{} ({}): {}", part.name, part.use, part.licence)));
  return col;
}

}  // namespace

// The array is static, so the returned span stays valid for the life of the program. The span
// takes its length from the array: a new row of name, use and licence needs no count changed, and
// the About page shows rows in this order.
std::span<const Part> bundled_parts() {
  static constexpr Part kParts[] = {
      {"Noto Sans", "interface font, compiled in", "SIL Open Font License 1.1"},
      {"DejaVu Sans Mono", "monospaced font, compiled in", "Bitstream Vera Fonts licence"},
      {"Phosphor Icons 2.1", "icon font, compiled in", "MIT License"},
      {"DuckDB 1.4.4", "datasets and analytics, installed beside the program", "MIT License"},
      {"Qt 6", "windows and the desktop platform", "GNU LGPL 3.0"},
      {"HarfBuzz and ICU", "text shaping and bidirectional text", "MIT License; Unicode License v3"},
      {"FFmpeg", "video, run as the system's ffmpeg program", "GNU LGPL 2.1 or later, GPL parts as the system builds it"},
      {"OpenSSL 3", "TLS, hashing and signatures", "Apache License 2.0"},
      {"libcurl", "HTTPS requests", "curl licence"},
      {"libjpeg-turbo and libpng", "JPEG and PNG files", "IJG and BSD 3-Clause; PNG Reference Library License"},
      {"libzip, pugixml and Expat", "camera description files and XML", "BSD 3-Clause; MIT License; MIT License"},
      {"libusb and libsecret", "USB3 Vision cameras and the credential store", "GNU LGPL 2.1 or later"},
      {"nlohmann/json, fmt and date", "JSON, text formatting and time zones", "MIT License"},
  };
  return kParts;
}

// Clang defines __GNUC__ as well, so it has to be tested first or its builds would be reported as
// g++. Clang 17.0 with NDEBUG set gives "C++20 with clang 17.0, optimised". The "C++20" is plain
// text, not read from the compiler, and must be kept in step with the build by hand.
std::string build_line() {
#if defined(__clang__)
  const std::string compiler = fmt::format("clang {}.{}", __clang_major__, __clang_minor__);
#elif defined(__GNUC__)
  const std::string compiler = fmt::format("g++ {}.{}", __GNUC__, __GNUC_MINOR__);
#else
  const std::string compiler = "an unknown compiler";
#endif
#ifdef NDEBUG
  // Reflects whether NDEBUG was set for this translation unit, which turns assert() off; it does
  // not look at the optimisation level.
  constexpr std::string_view kind = "optimised";
#else
  constexpr std::string_view kind = "with debugging checks";
#endif
  return fmt::format("C++20 with {}, {}", compiler, kind);
}

// The dismissing message must belong to the page shown: update() ignores ShowAbout{false} unless
// the About page is open, so pairing it with another page would leave that sheet standing.
// Whatever is neither the quick guide nor About falls through to the agent page, so a new Page
// value needs a branch before that.
Card view(Page page, const ViewContext& context, const Palette& palette) {
  // The guide arrives as a finished sheet, so window_height is not applied here; the model carries
  // its own max_height.
  if (page == Page::quick_guide) return {scene::quick_guide(context.guide, palette), ShowGuide{false}};
  if (page == Page::about) {
    BasicSheet<Msg> s;
    s.palette = palette;
    s.title = "About Rudivedava";
    s.close_message = ShowAbout{false};
    s.content = about_body(context);
    s.width = 560;
    s.max_height = context.window_height;
    return {sheet(std::move(s)), ShowAbout{false}};
  }
  BasicSheet<Msg> s;
  s.palette = palette;
  s.title = "Connect an agent";
  s.close_message = ShowAgentSheet{false};
  s.content = agent_body(context, palette);
  s.width = 700;
  s.max_height = context.window_height;
  // The rule follows the context, not the scroll position directly: a scroll report has to pass
  // through update() and come back in a later ViewContext before the rule changes.
  s.header_rule = context.agent_scrolled;
  // Scrolled becomes detail 1 and back at the start becomes 0; update() stores any non-zero detail
  // as agent_commands.
  s.on_scrolled = [](bool scrolled) { return Msg(SheetDetail{static_cast<std::uint8_t>(scrolled ? 1 : 0)}); };
  return {sheet(std::move(s)), ShowAgentSheet{false}};
}

// Gives nothing when no command line can be formed, so a briefing never goes out with commands
// that lack their prefix.
std::optional<std::string> agent_briefing(const agents::CommandContext& context, std::string_view session) {
  const auto prefix = agent_command_line(context, session);
  if (!prefix) return std::nullopt;
  // The adjacent literals join into one format string, and {0} puts the same prefix before both
  // commands. A literal brace added to this text, as in a JSON example, must be doubled or fmt
  // will take it for a placeholder.
  std::string text = fmt::format(
      "Help me use Rudivedava in its current desktop session.\n\n"
      "Start by reading the session and tool catalog:\n"
      "{0} tools call get_overview --json\n"
      "{0} tools list --compact --json\n\n"
      "Use `tools describe NAME --json` to read each tool's exact arguments, then `tools call NAME --args JSON "
      "--json`. Every argument key is required; use null for defaults. Camera tools select the camera in their "
      "arguments, so do not add global --camera.\n\n"
      "Keep using this session and actor attribution so I can follow your work in Activity. Replace capture-agent "
      "with a distinct name for your harness if other agents share this session. Clear RUDIVEDAVA_CAMERA from your "
      "harness environment before calling camera tools. Ask me for the capture goal, camera, dataset and output "
      "destination if I have not given them. Inspect before changing settings. Dry-run actions, review their checks "
      "and obtain my approval for Disruptive or HumanOnly actions before using --confirmed-by-user. Never put "
      "credentials in arguments or prompts.\n\n"
      "Read inspection image paths with your image viewer. Verify saved captures and report their paths, failures "
      "and any jobs still running. Use camera datasets to catalog, query and export saved captures. If a request "
      "times out, inspect status before retrying a write. Pause when I need to intervene, then re-read the session "
      "before continuing.",
      *prefix);
  // Appended after formatting, so this sentence is not parsed for placeholders. The leading blank
  // line keeps it a paragraph of its own.
  if (context.session_dir)
    text += "\n\nThese commands set RUDIVEDAVA_SESSION_DIR to this app's custom session directory before connecting.";
  return text;
}

}  // namespace rudivedava::gui::features::guide_sheet

namespace rudivedava::gui::agents {
// Fill and border are both tints of the colour passed in, at 14 and 45 per cent opacity, so what
// lies behind the card shows through; the text keeps the palette's colour. The contrast flag is
// read on each call and widens the border from 1 to 1.5, leaving the tints unchanged.
style::ContainerStyle warning_card_style(Color captured, const Palette& palette) {
  const float width = display_flags().increase_contrast ? 1.5f : 1.0f;
  // No shadow: the card sits flat in the sheet.
  return {palette.text, captured.with_alpha(0.14f), {captured.with_alpha(0.45f), width, 10}, std::nullopt};
}
}  // namespace rudivedava::gui::agents
