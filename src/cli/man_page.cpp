#include "cli/man_page.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "utf8/utf8.hpp"

namespace rudivedava::cli::man_page {

namespace {

// Text as roff reads it: a backslash is the escape character, a hyphen
// prints as a hyphen-minus only when escaped (options must be typed as
// shown), and characters beyond ASCII are named, so the page needs no input
// encoding.
std::string escape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const auto point = utf8::next_code_point(text, i);
      out += fmt::format("\\[u{:04X}]", point ? static_cast<std::uint32_t>(*point) : 0xFFFDu);
      continue;
    }
    ++i;
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += static_cast<char>(c);
  }
  return out;
}

// One line of text in the page: a line starting with a period or an
// apostrophe would be read as a request.
std::string text_line(std::string_view text) {
  std::string out = escape(text);
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out + "\n";
}

// Filled text whose own line breaks stay: an empty line is a paragraph gap.
std::string filled(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  bool gap = false;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.empty()) {
      gap = true;
    } else {
      if (!out.empty()) out += gap ? ".sp\n" : ".br\n";
      out += text_line(line);
      gap = false;
    }
    at = end + 1;
  }
  return out;
}

// Text laid out by hand (examples in columns), kept as it is.
std::string verbatim(std::string_view text) {
  std::string out = ".PP\n.nf\n";
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    out += text_line(text.substr(at, end - at));
    at = end + 1;
  }
  return out + ".fi\n";
}

std::string bold(std::string_view text) { return "\\fB" + escape(text) + "\\fR"; }
std::string italic(std::string_view text) { return "\\fI" + escape(text) + "\\fR"; }

// "-c, --camera <CAMERA>" with the flags in bold and the value in italics.
std::string term(const Arg& a) {
  if (a.positional) return italic(a.display());
  std::string out;
  if (a.short_flag) out += bold(std::string("-") + a.short_flag);
  if (!a.long_flag.empty()) out += (out.empty() ? "" : ", ") + bold("--" + a.long_flag);
  if (!a.value_name.empty()) out += " " + italic("<" + a.value_name + ">" + (a.multiple ? "..." : ""));
  return out;
}

std::string entry(const std::string& term_text, std::string_view description) {
  return ".TP\n" + term_text + "\n" + (description.empty() ? std::string{} : filled(description));
}

std::string path_text(const std::vector<const CommandDef*>& chain) {
  std::string out;
  for (const auto* c : chain) out += (out.empty() ? "" : " ") + c->name;
  return out;
}

void options_of(std::string& out, const CommandDef& cmd) {
  bool any = false;
  for (const auto& a : cmd.args) {
    if (!a.positional) continue;
    if (!any) out += ".PP\nArguments:\n";
    any = true;
    out += entry(term(a), describe(a, HelpLength::long_help, EnvValue::left_out));
  }
  any = false;
  for (const auto& a : cmd.args) {
    if (a.positional) continue;
    if (!any) out += ".PP\nOptions:\n";
    any = true;
    out += entry(term(a), describe(a, HelpLength::long_help, EnvValue::left_out));
  }
}

void command_section(std::string& out, std::vector<const CommandDef*>& chain) {
  const CommandDef& cmd = *chain.back();
  out += ".SS \"" + escape(path_text(chain)) + "\"\n";
  const std::string& about = cmd.long_about.empty() ? cmd.about : cmd.long_about;
  if (!about.empty()) out += filled(about);
  if (!cmd.aliases.empty()) {
    std::string names;
    for (const auto& a : cmd.aliases) names += (names.empty() ? "" : ", ") + bold(a);
    out += ".PP\nAlso: " + names + "\n";
  }
  std::string usage = usage_line(chain);
  if (usage.starts_with("Usage: ")) usage.erase(0, 7);
  out += ".PP\n" + bold(usage) + "\n";
  options_of(out, cmd);
  if (!cmd.after_help.empty()) out += verbatim(cmd.after_help);
  for (const auto& sub : cmd.commands) {
    chain.push_back(&sub);
    command_section(out, chain);
    chain.pop_back();
  }
}

const json::Value* at(const json::Value& doc, std::initializer_list<const char*> keys) {
  const json::Value* v = &doc;
  for (const char* k : keys) {
    if (!v->is_object()) return nullptr;
    auto it = v->find(k);
    if (it == v->end()) return nullptr;
    v = &*it;
  }
  return v;
}

std::string string_at(const json::Value& doc, std::initializer_list<const char*> keys) {
  const json::Value* v = at(doc, keys);
  return v && v->is_string() ? v->get<std::string>() : std::string{};
}

// Each variable once, in the order first met: the options' own, then the
// ones the contract names.
struct Variables {
  std::vector<std::pair<std::string, std::string>> rows;
  void add(const std::string& name, std::string text) {
    for (auto& [n, t] : rows) {
      if (n == name) return;
    }
    rows.emplace_back(name, std::move(text));
  }
};

void option_variables(Variables& vars, std::vector<const CommandDef*>& chain) {
  const CommandDef& cmd = *chain.back();
  for (const auto& a : cmd.args) {
    if (a.env.empty()) continue;
    std::string where = a.positional ? a.display() : "--" + a.long_flag;
    if (chain.size() > 1) where += " of " + path_text(chain);
    vars.add(a.env, "The value of " + where + " when the command line does not give it" + (a.help.empty() ? "." : ": " + a.help));
  }
  for (const auto& sub : cmd.commands) {
    chain.push_back(&sub);
    option_variables(vars, chain);
    chain.pop_back();
  }
}

std::string environment(const CommandDef& root, const json::Value& contract) {
  Variables vars;
  std::vector<const CommandDef*> chain{&root};
  option_variables(vars, chain);
  vars.add("RUDIVEDAVA_SESSION",
           "The session that camera commands use when --session is not given (else the only running session).");
  vars.add("RUDIVEDAVA_SESSION_DIR", "The runtime and the state directory in one (see FILES).");
  vars.add("RUDIVEDAVA_CACHE_DIR", "The cache directory (see FILES).");
  if (const std::string e = string_at(contract, {"efficiency", "environment"}); !e.empty())
    vars.add(e, "The efficiency mode when --efficiency is not given: " + string_at(contract, {"efficiency", "precedence"}));
  if (const json::Value* updates = at(contract, {"updates", "environment"}); updates && updates->is_object()) {
    for (const auto& [name, text] : updates->items()) {
      if (text.is_string()) vars.add(name, text.get<std::string>());
    }
  }
  if (const std::string hubs = string_at(contract, {"hubs", "secrets", "environment"}); !hubs.empty())
    vars.add("RUDIVEDAVA_HUB_*", "A hub's secret, named with hub add --secret-env: " + hubs + ".");
  // Each provider's credentials in one entry, in the catalogue's order.
  if (const json::Value* providers = at(contract, {"assistant", "providers"}); providers && providers->is_array()) {
    for (const auto& p : *providers) {
      const json::Value* names = at(p, {"env_vars"});
      if (!names || !names->is_array() || names->empty()) continue;
      std::string joined;
      for (const auto& n : *names) {
        if (n.is_string()) joined += (joined.empty() ? "" : ", ") + n.get<std::string>();
      }
      vars.add(joined, "Credentials of the assistant and vision provider " + string_at(p, {"name"}) +
                           ", read before a key saved with assistant key set.");
    }
  }

  std::string out = ".SH ENVIRONMENT\n";
  for (const auto& [names, text] : vars.rows) {
    std::string term_text;
    for (std::size_t from = 0; from <= names.size();) {
      const std::size_t end = std::min(names.find(", ", from), names.size());
      term_text += (term_text.empty() ? "" : ", ") + bold(names.substr(from, end - from));
      from = end + 2;
    }
    out += entry(term_text, text);
  }
  return out;
}

std::string files(const json::Value& contract) {
  std::string out = ".SH FILES\n";
  if (const std::string d = string_at(contract, {"doctor", "directories"}); !d.empty()) out += filled(d + ".");
  if (const json::Value* paths = at(contract, {"updates", "policy_file", "path"}); paths && paths->is_array()) {
    for (const auto& p : *paths) {
      if (!p.is_string()) continue;
      std::string path = p.get<std::string>();
      if (const auto space = path.find(' '); space != std::string::npos) path.erase(space);
      out += entry(bold(path), "Turns update checks off for every user of this computer: {\"update_check\": \"off\"}.");
    }
  }
  if (const std::string state = string_at(contract, {"updates", "state"}); !state.empty()) out += entry(bold("updates.json"), state + ".");
  if (const std::string setups = string_at(contract, {"setup", "store", "dir"}); !setups.empty())
    out += entry(bold("setups/"), setups + ".");
  if (const std::string dataset = string_at(contract, {"dataset", "file"}); !dataset.empty())
    out += entry(italic("NAME") + bold(".duckdb"), "A dataset: " + dataset + ".");
  return out;
}

std::string exit_status(const json::Value& contract) {
  std::string out = ".SH EXIT STATUS\n";
  if (const json::Value* codes = at(contract, {"exit_codes"}); codes && codes->is_object()) {
    for (const auto& [code, text] : codes->items()) {
      if (text.is_string()) out += entry(bold(code), text.get<std::string>());
    }
  }
  out += ".PP\nWith --json a failure is also described on standard output as {\"ok\": false, \"error\": {\"code\", "
         "\"message\"}}; some commands give their own statuses, which rudivedava schema lists.\n";
  return out;
}

// The first sentence of a text, without its full stop.
std::string first_sentence(const std::string& text) {
  const auto end = text.find(". ");
  std::string out = text.substr(0, end);
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

}  // namespace

std::string render(const CommandDef& root, const json::Value& contract, std::string_view date) {
  std::string upper;
  for (char c : root.name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  std::string out = fmt::format(".TH {} 1 {} \"{} {}\" \"User Commands\"\n", escape(upper), escape(date), escape(root.name),
                                escape(root.version));
  // Ragged right without hyphenation: option names must stay whole.
  out += ".ad l\n.nh\n";
  out += ".SH NAME\n" + escape(root.name) + " \\- " + escape(first_sentence(root.about)) + "\n";

  std::vector<const CommandDef*> chain{&root};
  std::string usage = usage_line(chain);
  if (usage.starts_with("Usage: ")) usage.erase(0, 7);
  out += ".SH SYNOPSIS\n" + bold(usage) + "\n";

  out += ".SH DESCRIPTION\n" + filled(root.long_about.empty() ? root.about : root.long_about);
  if (!root.after_help.empty()) out += verbatim(root.after_help);

  out += ".SH OPTIONS\nThese options go before the command or after it, at any level.\n";
  std::map<std::string, std::vector<const Arg*>> headed;
  std::vector<std::string> headings;
  for (const auto& a : root.args) {
    if (!headed.contains(a.heading)) headings.push_back(a.heading);
    headed[a.heading].push_back(&a);
  }
  for (const auto& h : headings) {
    if (!h.empty()) out += ".SS " + escape(h) + "\n";
    for (const Arg* a : headed[h]) out += entry(term(*a), describe(*a, HelpLength::long_help, EnvValue::left_out));
    if (h.empty()) {
      out += entry(bold("-h") + ", " + bold("--help"), "Print help (-h a summary).");
      if (!root.version.empty()) out += entry(bold("-V") + ", " + bold("--version"), "Print the version.");
    }
  }

  out += ".SH COMMANDS\nEach command also answers --help; rudivedava help COMMAND... prints the same.\n";
  for (const auto& sub : root.commands) {
    chain.push_back(&sub);
    command_section(out, chain);
    chain.pop_back();
  }
  if (root.help_subcommand) {
    out += ".SS \"" + escape(root.name) + " help\"\nPrint this message or the help of the given subcommand(s).\n";
    out += ".PP\n" + bold(root.name + " help [COMMAND]...") + "\n";
  }

  out += exit_status(contract);
  out += environment(root, contract);
  out += files(contract);
  out += ".SH SEE ALSO\n.BR ffmpeg (1),\n.BR xdg\\-open (1)\n";
  return out;
}

}  // namespace rudivedava::cli::man_page
