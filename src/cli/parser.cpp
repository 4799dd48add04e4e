/*
 * Turns an argument list into matches, a text to display or an error, driven by a tree of command
 * definitions. parse() runs a one-use Parser over the words from left to right; it keeps the chain
 * of commands entered so far and, beside it, one level of matches per command. A helper that
 * returns an outcome ends the parse there, while nullopt means go on. Only after the last word
 * does finish() add values from the environment and defaults, and then check what is required,
 * needed or in conflict. Help, usage lines and error texts are built from the same definitions, so
 * a change to a definition changes both what is accepted and what is printed.
 */
#include "cli/parser.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "hint/hint.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli {

std::string Arg::display() const {
  if (positional) {
    const bool always = required && required_unless.empty();
    return (always ? "<" : "[") + (value_name.empty() ? id : value_name) + (always ? ">" : "]") + (multiple ? "..." : "");
  }
  std::string out = long_flag.empty() ? std::string("-") + short_flag : "--" + long_flag;
  if (!value_name.empty()) out += " <" + value_name + ">";
  return out;
}

// Returns a pointer into `commands`, not to a copy; word() relies on that to work out the
// command's index. Matching is exact, and the first command whose name or alias fits wins.
const CommandDef* CommandDef::find(std::string_view word) const {
  for (const auto& c : commands) {
    if (c.name == word) return &c;
    for (const auto& a : c.aliases) {
      if (a == word) return &c;
    }
  }
  return nullptr;
}

const Arg* CommandDef::arg(std::string_view id) const {
  for (const auto& a : args) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

std::optional<std::string> Matches::value(std::string_view id) const {
  auto it = entries.find(id);
  // A flag's entry holds no values, so it reads as nullopt here just as an absent id does. For an
  // option given several times, the first value is returned.
  if (it == entries.end() || it->second.values.empty()) return std::nullopt;
  return it->second.values.front();
}

std::vector<std::string> Matches::values(std::string_view id) const {
  auto it = entries.find(id);
  return it == entries.end() ? std::vector<std::string>{} : it->second.values;
}

// The words scripts read from the usage document. To them a missing value
// is an invalid value and a stray word an unknown argument.
std::string_view kind_word(ParseErrorKind kind) {
  // There is no default case, so compilers that check switches over enums can point out an
  // enumerator without a word. The return after the switch covers values outside the enumeration.
  switch (kind) {
    case ParseErrorKind::unknown_argument: return "unknown_argument";
    case ParseErrorKind::invalid_subcommand: return "invalid_subcommand";
    case ParseErrorKind::invalid_value: return "invalid_value";
    case ParseErrorKind::value_validation: return "value_validation";
    case ParseErrorKind::invalid_utf8: return "invalid_utf8";
    case ParseErrorKind::missing_value: return "invalid_value";
    case ParseErrorKind::missing_required_argument: return "missing_required_argument";
    case ParseErrorKind::argument_conflict: return "argument_conflict";
    case ParseErrorKind::missing_subcommand: return "missing_subcommand";
    case ParseErrorKind::display_help_on_missing_argument_or_subcommand:
      return "display_help_on_missing_argument_or_subcommand";
    case ParseErrorKind::unexpected_value: return "unknown_argument";
    case ParseErrorKind::too_many_values: return "too_many_values";
  }
  return "unknown_argument";
}

std::string ParseError::render() const {
  // For this kind finish() has put the whole help text in the message, so it goes out without
  // "error:", tips or a second usage line.
  if (kind == ParseErrorKind::display_help_on_missing_argument_or_subcommand) return message;
  std::string out = "error: " + message + "\n";
  if (!suggestions.empty()) {
    out += "\n  tip: did you mean ";
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
      // The last separator is " or ": three suggestions read 'a', 'b' or 'c', two read 'a' or 'b',
      // and one has no separator.
      if (i) out += i + 1 == suggestions.size() ? " or " : ", ";
      out += "'" + suggestions[i] + "'";
    }
    out += "?\n";
  }
  out += "\n" + usage + "\n\nFor more information, try '" + help_hint + "'.\n";
  return out;
}

std::optional<std::string> process_env(std::string_view name) {
  // A string_view need not end in a null byte, so the name is copied before getenv reads it. A
  // variable set to nothing comes back as an empty string, not nullopt; describe() tests for that
  // itself.
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// Asks the terminal on standard output first, then COLUMNS, and settles on 100. Either source
// counts only from 20 columns up, so a terminal reporting 0 falls through to the next step.
std::size_t terminal_width() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
  if (const char* c = std::getenv("COLUMNS")) {
    std::size_t n = 0;
    auto [p, ec] = std::from_chars(c, c + std::char_traits<char>::length(c), n);
    if (ec == std::errc() && n >= 20) return n;
  }
  return 100;
}

namespace {

// Uses the defined names, so a command entered by an alias still appears under its own name in
// usage lines and help hints.
std::string program_path(const std::vector<const CommandDef*>& chain) {
  std::string out;
  for (const auto* c : chain) {
    if (!out.empty()) out += ' ';
    out += c->name;
  }
  return out;
}

}  // namespace

std::string usage_line(const std::vector<const CommandDef*>& chain) {
  const CommandDef& cmd = *chain.back();
  std::string out = "Usage: " + program_path(chain);
  bool has_options = false;
  for (std::size_t d = 0; d < chain.size(); ++d) {
    for (const auto& a : chain[d]->args) {
      if (!a.positional && (d + 1 == chain.size() || a.global)) has_options = true;
    }
  }
  out += " [OPTIONS]";
  (void)has_options;  // -h/--help is always there
  for (const auto& a : cmd.args) {
    if (!a.positional && a.required) out += " " + a.display();
  }
  for (const auto& a : cmd.args) {
    if (a.positional) out += " " + a.display();
  }
  if (!cmd.commands.empty()) out += cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  return out;
}

namespace {

// ---- help -------------------------------------------------------------------

struct Row {
  // Carries its own leading spaces, so its size gives the column where the cell ends and
  // render_help can align the descriptions from it.
  std::string left;
  std::string right;
};
// Rows keep the order they were added in; render_help aligns each section by itself.
struct Section {
  std::string title;
  std::vector<Row> rows;
};

std::string list_words(const std::vector<PossibleValue>& values) {
  std::string out;
  for (const auto& v : values) {
    // Hidden words are still accepted by store_one(); they are only kept out of listings.
    if (v.hidden) continue;
    if (!out.empty()) out += ", ";
    out += v.name;
  }
  return out;
}

Row arg_row(const Arg& a, bool long_help) {
  Row r;
  if (a.positional) {
    r.left = "  " + a.display();
  } else {
    // Both branches bring the long flag to the same column: "  -o, " and six spaces are each six
    // characters, so --out lines up with or without a short flag.
    r.left = a.short_flag ? std::string("  -") + a.short_flag + (a.long_flag.empty() ? "" : ", ") : std::string("    ") + (a.long_flag.empty() ? "" : "  ");
    if (!a.long_flag.empty()) r.left += "--" + a.long_flag;
    if (!a.value_name.empty()) r.left += " <" + a.value_name + ">" + (a.multiple ? "..." : "");
  }
  r.right = describe(a, long_help ? HelpLength::long_help : HelpLength::short_help, EnvValue::shown);
  return r;
}

// Appends the text to `out`, broken at spaces, with continuation lines indented by `indent`. The
// caller has already written up to first_col. Newlines in the text are kept, runs of spaces shrink
// to one, and a word longer than the line is left whole on a line of its own.
void wrap_into(std::string& out, std::string_view text, std::size_t indent, std::size_t first_col, std::size_t width) {
  // first_col: the column where the text starts on the first line.
  std::size_t col = first_col;
  // Leaves at least 20 columns for text even when the width is smaller than the indent: with
  // indent 10 and width 20, lines may reach column 30.
  std::size_t avail_end = std::max(width, indent + 20);
  bool line_start = true;
  bool pending_indent = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      // The indent waits for the next word, so an empty line stays empty.
      out += '\n';
      col = indent;
      line_start = true;
      pending_indent = true;
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\n') ++j;
    std::string_view word = text.substr(i, j - i);
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes, so "é" takes one column.
    // A word that is not valid UTF-8 counts its bytes.
    std::size_t len = utf8::is_valid(word) ? [&] {
      std::size_t n = 0;
      for (char ch : word) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
      return n;
    }()
                                           : word.size();
    // The 1 is the space before the word. With a limit of 80, a word of 4 at column 75 still fits
    // exactly; at column 76 it needs 81 and moves down. The first word of a line never wraps,
    // otherwise an overlong word would leave an empty line before it.
    if (!line_start && col + 1 + len > avail_end) {
      out += '\n';
      out.append(indent, ' ');
      col = indent;
      line_start = true;
    }
    if (pending_indent) {
      out.append(indent, ' ');
      pending_indent = false;
    }
    if (!line_start) {
      out += ' ';
      ++col;
    }
    out += word;
    col += len;
    line_start = false;
    i = j;
    while (i < text.size() && text[i] == ' ') ++i;
  }
}

}  // namespace

// Builds the description in a fixed order: help text, environment variable, default, possible
// values. `add` puts a space between parts but not before the first one.
std::string describe(const Arg& a, HelpLength length, EnvValue env_value) {
  std::string right = a.help;
  auto add = [&](const std::string& part) { right += (right.empty() ? "" : " ") + part; };
  if (!a.env.empty()) {
    std::string env = "[env: " + a.env;
    if (env_value == EnvValue::shown && !a.hide_env_value) {
      // The value is shown only if it is set, not empty and valid UTF-8; otherwise just the
      // variable's name appears. hide_env_value keeps the value out of the help even when
      // EnvValue::shown is asked for.
      if (auto v = process_env(a.env); v && !v->empty() && utf8::is_valid(*v)) env += "=" + *v;
    }
    add(env + "]");
  }
  if (a.default_value) add("[default: " + *a.default_value + "]");
  // One visible value with a help text is enough to give the long help its list, one value per
  // line. Without such a value the long help uses the same bracketed list as the short one.
  const bool described = std::any_of(a.values.begin(), a.values.end(), [](const PossibleValue& v) { return !v.hidden && !v.help.empty(); });
  if (length == HelpLength::long_help && described) {
    // Each word on its own line with what it means.
    right += right.empty() ? "Possible values:" : "\n\nPossible values:";
    for (const auto& v : a.values) {
      if (!v.hidden) right += "\n- " + v.name + (v.help.empty() ? "" : ": " + v.help);
    }
  } else if (!a.values.empty()) {
    add("[possible values: " + list_words(a.values) + "]");
  }
  return right;
}

// `path` holds the commands below the root and leaves the root out, since it is put in front here;
// an empty path gives the root's own help. Sections come out as commands, arguments, options and
// then the headed groups in the order their headings first appear.
std::string render_help(const CommandDef& root, const std::vector<const CommandDef*>& path, HelpLength length,
                        std::size_t width) {
  const bool long_help = length == HelpLength::long_help;
  std::vector<const CommandDef*> chain{&root};
  chain.insert(chain.end(), path.begin(), path.end());
  const CommandDef& cmd = *chain.back();
  std::string out;
  const std::string& about = long_help && !cmd.long_about.empty() ? cmd.long_about : cmd.about;
  if (!about.empty()) {
    wrap_into(out, about, 0, 0, width);
    out += "\n\n";
  }
  out += usage_line(chain) + "\n";

  std::vector<Section> sections;
  if (!cmd.commands.empty()) {
    Section s{"Commands", {}};
    for (const auto& c : cmd.commands) {
      std::string right = c.about;
      if (!c.aliases.empty()) {
        right += " [aliases: ";
        for (std::size_t i = 0; i < c.aliases.size(); ++i) right += (i ? ", " : "") + c.aliases[i];
        right += "]";
      }
      s.rows.push_back({"  " + c.name, right});
    }
    if (cmd.help_subcommand) s.rows.push_back({"  help", "Print this message or the help of the given subcommand(s)"});
    sections.push_back(std::move(s));
  }
  Section positionals{"Arguments", {}};
  for (const auto& a : cmd.args) {
    if (a.positional) positionals.rows.push_back(arg_row(a, long_help));
  }
  if (!positionals.rows.empty()) sections.push_back(std::move(positionals));
  Section general{"Options", {}};
  std::vector<Section> headed;
  auto add = [&](const Arg& a) {
    if (a.heading.empty()) {
      general.rows.push_back(arg_row(a, long_help));
      return;
    }
    auto it = std::find_if(headed.begin(), headed.end(), [&](const Section& s) { return s.title == a.heading; });
    if (it == headed.end()) {
      headed.push_back({a.heading, {}});
      // push_back may move the vector's storage, so the iterator is taken anew before a row is
      // added through it.
      it = headed.end() - 1;
    }
    it->rows.push_back(arg_row(a, long_help));
  };
  for (const auto& a : cmd.args) {
    if (!a.positional) add(a);
  }
  // Starts one above the chosen command and goes outward to the root: for a chain of three it
  // visits index 1, then 0. The nearest command's global options are thus listed first.
  for (std::size_t d = chain.size() - 1; d-- > 0;) {
    for (const auto& a : chain[d]->args) {
      // A command's own option of the same name wins on the command line
      // (assistant run --camera), so the inherited one is not listed.
      const bool shadowed = std::any_of(cmd.args.begin(), cmd.args.end(), [&](const Arg& own) { return own.long_flag == a.long_flag; });
      if (a.global && !a.positional && !shadowed) add(a);
    }
  }
  general.rows.push_back({"  -h, --help", "Print help"});
  // Shown under the same condition as the parser accepts it: no subcommand entered and a version
  // defined.
  if (chain.size() == 1 && !root.version.empty()) general.rows.push_back({"  -V, --version", "Print version"});
  sections.push_back(std::move(general));
  for (auto& s : headed) sections.push_back(std::move(s));

  // Each section aligns its own descriptions, so one long option name does
  // not push every command's text to the right.
  for (const auto& s : sections) {
    std::size_t left = 0;
    for (const auto& r : s.rows) left = std::max(left, r.left.size());
    // Descriptions move below their option when fewer than 30 columns would remain beside it. At
    // width 80 a left cell of 48 still fits (48 + 2 + 30 = 80), while 49 sends the whole section's
    // texts to the next line, indented by 10.
    const bool next_line = left + 2 + 30 > width;
    out += "\n" + s.title + ":\n";
    for (const auto& r : s.rows) {
      out += r.left;
      if (r.right.empty()) {
        out += "\n";
        continue;
      }
      if (next_line) {
        out += "\n          ";
        wrap_into(out, r.right, 10, 10, width);
      } else {
        out.append(left + 2 - r.left.size(), ' ');
        wrap_into(out, r.right, left + 2, left + 2, width);
      }
      out += "\n";
    }
  }
  if (!cmd.after_help.empty()) out += "\n" + cmd.after_help + "\n";
  return out;
}

namespace {

// ---- parsing ----------------------------------------------------------------

class Parser {
 public:
  // Keeps a reference to `env` and pointers into `root`, so both must outlive the parser. chain_
  // and levels_ start with the root and grow together from here on; index d means the same command
  // in both.
  Parser(const CommandDef& root, const Environment& env) : env_(env) {
    chain_.push_back(&root);
    root_ = std::make_unique<Matches>();
    root_->name = root.name;
    levels_.push_back(root_.get());
  }

  // Outcomes are final in word order: `--help` before an unknown option shows the help, after it
  // the error is reported. `i` already points past the current word when a helper gets it, so a
  // helper that takes a value from the next word advances it further.
  ParseOutcome run(const std::vector<std::string>& args) {
    arg_count_ = args.size();
    std::size_t i = 0;
    bool only_positionals = false;
    while (i < args.size()) {
      const std::string& a = args[i++];
      // Only the first "--" is a separator. After it words are positionals even if they look like
      // options or subcommands, a second "--" included.
      if (!only_positionals && a == "--") {
        only_positionals = true;
        continue;
      }
      if (!only_positionals && a.size() > 2 && a.starts_with("--")) {
        if (auto out = long_option(a, args, i)) return std::move(*out);
        continue;
      }
      // A lone "-" and words such as "-5" or "-.5" are not options; they go on to word() and can
      // fill a positional.
      if (!only_positionals && a.size() > 1 && a[0] == '-' && !looks_negative(a)) {
        if (auto out = short_options(a, args, i)) return std::move(*out);
        continue;
      }
      if (auto out = word(a, args, i, only_positionals)) return std::move(*out);
    }
    return finish();
  }

 private:
  // The level is where the option is declared, not where it was typed, so a global option given
  // after a subcommand is still recorded with the command that owns it.
  struct Found {
    const Arg* arg;
    std::size_t level;
  };

  static bool looks_negative(std::string_view a) {
    return a.size() > 1 && a[0] == '-' && (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.');
  }

  // Searches from the entered command outward to the root, so a command's own option hides an
  // inherited one of the same name. Above the entered command only global options count: a
  // parent's other options must come before the subcommand word.
  std::optional<Found> find_long(std::string_view name) const {
    for (std::size_t d = chain_.size(); d-- > 0;) {
      for (const auto& a : chain_[d]->args) {
        if (!a.positional && a.long_flag == name && (d + 1 == chain_.size() || a.global)) return Found{&a, d};
      }
    }
    return std::nullopt;
  }
  std::optional<Found> find_short(char c) const {
    for (std::size_t d = chain_.size(); d-- > 0;) {
      for (const auto& a : chain_[d]->args) {
        if (!a.positional && a.short_flag == c && (d + 1 == chain_.size() || a.global)) return Found{&a, d};
      }
    }
    return std::nullopt;
  }

  // The usage line and help hint come from the chain as it stands now, so a mistake after a
  // subcommand word points to that subcommand's help. The initializer is positional and must
  // follow the order of ParseError's fields.
  ParseError error(ParseErrorKind kind, std::string message) const {
    ParseError e{kind, std::move(message), {}, std::nullopt, {}, usage_line(chain_), program_path(chain_) + " --help"};
    return e;
  }

  Display help(HelpLength length) const {
    // render_help puts the root in front itself, so it is dropped from the path here.
    std::vector<const CommandDef*> path(chain_.begin() + 1, chain_.end());
    return Display{render_help(*chain_.front(), path, length, terminal_width())};
  }

  std::optional<ParseOutcome> long_option(const std::string& a, const std::vector<std::string>& args, std::size_t& i) {
    std::string_view body = std::string_view(a).substr(2);
    std::optional<std::string> attached;
    // Splits at the first '=', so "--set=a=b" has the name "set" and the value "a=b". "--out="
    // attaches an empty value, which differs from no attached value: take() then does not look at
    // the next word.
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      attached = std::string(body.substr(eq + 1));
      body = body.substr(0, eq);
    }
    if (body == "help" && !attached) return help(HelpLength::long_help);
    if (body == "version" && !attached && chain_.size() == 1 && !chain_.front()->version.empty()) return version();
    auto found = find_long(body);
    if (!found) {
      ParseError e = error(ParseErrorKind::unknown_argument, "unexpected argument '" + printable(a) + "' found");
      for (std::size_t d = chain_.size(); d-- > 0;) {
        for (const auto& arg : chain_[d]->args) {
          if (!arg.positional && !arg.long_flag.empty() && (d + 1 == chain_.size() || arg.global) &&
              hint::is_close(body, arg.long_flag)) {
            e.suggestions.push_back("--" + arg.long_flag);
          }
        }
      }
      if (hint::is_close(body, "help")) e.suggestions.push_back("--help");
      if (chain_.size() == 1 && !chain_.front()->version.empty() && hint::is_close(body, "version")) e.suggestions.push_back("--version");
      e.invalid = printable(a);
      return e;
    }
    return take(*found, attached, args, i);
  }

  // Reads a cluster letter by letter: flags may be joined, and the first option that takes a value
  // claims the rest of the word. "-vofile" is v and then o with "file". The letter h is tested
  // before any defined option.
  std::optional<ParseOutcome> short_options(const std::string& a, const std::vector<std::string>& args, std::size_t& i) {
    for (std::size_t k = 1; k < a.size(); ++k) {
      char c = a[k];
      if (c == 'h') return help(HelpLength::short_help);
      if (c == 'V' && chain_.size() == 1 && !chain_.front()->version.empty()) return version();
      auto found = find_short(c);
      if (!found) {
        ParseError e = error(ParseErrorKind::unknown_argument, "unexpected argument '-" + printable(std::string(1, c)) + "' found");
        e.invalid = "-" + printable(std::string(1, c));
        return e;
      }
      if (found->arg->takes_value()) {
        std::optional<std::string> attached;
        // "-ofile" and "-o=file" both give "file". If the letter ends the word, nothing is
        // attached and take() looks at the next word.
        if (k + 1 < a.size()) attached = a.substr(a[k + 1] == '=' ? k + 2 : k + 1);
        return take(*found, attached, args, i);
      }
      if (auto out = take(*found, std::nullopt, args, i)) return out;
    }
    return std::nullopt;
  }

  Display version() const { return Display{chain_.front()->name + " " + chain_.front()->version + "\n"}; }

  // Error texts stay valid UTF-8 even when the argument's bytes are not.
  static std::string printable(const std::string& s) { return utf8::is_valid(s) ? s : utf8::lossy(s); }

  // Records an option given on the command line.
  std::optional<ParseOutcome> take(const Found& f, std::optional<std::string> attached, const std::vector<std::string>& args,
                                   std::size_t& i) {
    const Arg& arg = *f.arg;
    Matches& m = *levels_[f.level];
    auto existing = m.entries.find(arg.id);
    // Environment values and defaults are added only in finish(), so an entry found here was given
    // earlier on the command line. That makes it a real repetition, not an override of a default.
    if (existing != m.entries.end() && !arg.multiple) {
      ParseError e = error(ParseErrorKind::argument_conflict,
                           "the argument '" + arg.display() + "' cannot be used multiple times");
      e.invalid = arg.display();
      return e;
    }
    if (!arg.takes_value()) {
      if (attached) {
        ParseError e = error(ParseErrorKind::too_many_values,
                             "unexpected value '" + printable(*attached) + "' for '" + arg.display() + "' found; no more were expected");
        e.invalid = printable(*attached);
        return e;
      }
      // The entry alone records that the flag was given; it has no values.
      m.entries[arg.id] = {};
      return std::nullopt;
    }
    std::string value;
    if (attached) {
      value = *attached;
    } else if (i < args.size() && (!args[i].starts_with("-") || looks_negative(args[i]) || args[i] == "-")) {
      // The next word is taken unless it looks like an option: "--offset -5" and "--out -" work,
      // while "--out -x" reports a missing value. A value that starts with a dash can be attached,
      // as in "--out=-x".
      value = args[i++];
    } else {
      ParseError e =
          error(ParseErrorKind::missing_value, "a value is required for '" + arg.display() + "' but none was supplied");
      e.invalid = arg.display();
      for (const auto& v : arg.values) {
        if (!v.hidden) e.valid_values.push_back(v.name);
      }
      return e;
    }
    return store(f.level, arg, std::move(value), Matches::Source::command_line);
  }

  // Splits the value at the delimiter and checks each piece by itself; empty pieces are passed on,
  // so "a,,b" gives "a", "" and "b". Pieces before a rejected one are already stored, but the
  // error ends the parse and the matches are not returned.
  std::optional<ParseOutcome> store(std::size_t level, const Arg& arg, std::string value, Matches::Source source) {
    if (arg.value_delimiter != 0 && value.find(arg.value_delimiter) != std::string::npos) {
      std::size_t start = 0;
      for (;;) {
        const std::size_t end = value.find(arg.value_delimiter, start);
        // For the last piece `end` is npos; the length is then larger than what remains, and
        // substr stops at the end of the string.
        if (auto out = store_one(level, arg, value.substr(start, end - start), source)) return out;
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
      }
    }
    return store_one(level, arg, std::move(value), source);
  }

  std::optional<ParseOutcome> store_one(std::size_t level, const Arg& arg, std::string value, Matches::Source source) {
    // Names the variable in the message, since the user did not type this value on the command
    // line.
    std::string where = source == Matches::Source::environment ? " (from " + arg.env + ")" : "";
    // A word list names its words whatever the bytes were.
    if (!arg.bytes && arg.values.empty() && !utf8::is_valid(value)) {
      ParseError e = error(ParseErrorKind::invalid_utf8, "invalid UTF-8 was detected in the value of '" + arg.display() + "'" + where);
      e.invalid = utf8::lossy(value);
      return e;
    }
    if (!arg.values.empty()) {
      const PossibleValue* hit = nullptr;
      for (const auto& v : arg.values) {
        // Aliases match too, but the value is replaced by the listed name below, so `check` and
        // readers of the matches see a single spelling.
        if (v.name == value || std::find(v.aliases.begin(), v.aliases.end(), value) != v.aliases.end()) hit = &v;
        if (hit) break;
      }
      if (!hit) {
        ParseError e = error(ParseErrorKind::invalid_value, "invalid value '" + printable(value) + "' for '" + arg.display() + "'" + where +
                                                                "\n  [possible values: " + list_words(arg.values) + "]");
        e.invalid = printable(value);
        for (const auto& v : arg.values) {
          // Hidden words are neither offered nor suggested, although they would have been
          // accepted.
          if (v.hidden) continue;
          e.valid_values.push_back(v.name);
          if (hint::is_close(*e.invalid, v.name)) e.suggestions.push_back(v.name);
        }
        return e;
      }
      value = hit->name;
    }
    if (arg.check) {
      if (auto reason = arg.check(value)) {
        ParseError e = error(ParseErrorKind::value_validation,
                             "invalid value '" + printable(value) + "' for '" + arg.display() + "'" + where + ": " + *reason);
        e.invalid = printable(value);
        return e;
      }
    }
    auto& entry = levels_[level]->entries[arg.id];
    entry.source = source;
    entry.values.push_back(std::move(value));
    return std::nullopt;
  }

  std::optional<ParseOutcome> word(const std::string& a, const std::vector<std::string>& args, std::size_t& i, bool only_positionals) {
    const CommandDef& cmd = *chain_.back();
    // The index of the next positional at this depth; the map creates it as 0 on first use. The
    // reference stays good while the map grows, and after a subcommand is entered it still belongs
    // to the parent.
    std::size_t& pos = positions_[chain_.size() - 1];
    // Subcommands are looked up only until a positional has moved the index on. After that, a word
    // equal to a subcommand's name is an ordinary argument.
    if (!only_positionals && pos == 0 && !cmd.commands.empty()) {
      if (cmd.help_subcommand && a == "help") return help_command(args, i);
      if (const CommandDef* sub = utf8::is_valid(a) ? cmd.find(a) : nullptr) {
        chain_.push_back(sub);
        // `i` is already past the subcommand word, so this equals the argument count exactly when
        // nothing follows it; finish() tests that.
        entered_at_ = i;
        Matches& parent = *levels_.back();
        parent.sub = std::make_unique<Matches>();
        parent.sub->name = sub->name;
        // The index of the chosen command within its parent's list, by pointer difference. It
        // holds only because find() returns an element of that same vector.
        parent.sub->place = static_cast<std::size_t>(sub - cmd.commands.data());
        levels_.push_back(parent.sub.get());
        return std::nullopt;
      }
    }
    std::vector<const Arg*> positionals;
    for (const auto& arg : cmd.args) {
      if (arg.positional) positionals.push_back(&arg);
    }
    if (pos < positionals.size()) {
      const Arg& arg = *positionals[pos];
      // A positional marked multiple keeps the index where it is and goes on taking words, so
      // positionals defined after it are not reached.
      if (!arg.multiple) ++pos;
      return store(chain_.size() - 1, arg, a, Matches::Source::command_line);
    }
    // Where a command has subcommands and no positionals, a stray word can only be a mistyped
    // subcommand, so close names and aliases are suggested. Elsewhere it is reported as an
    // unexpected argument.
    if (!cmd.commands.empty() && positionals.empty()) {
      ParseError e = error(ParseErrorKind::invalid_subcommand, "unrecognized subcommand '" + printable(a) + "'");
      e.invalid = printable(a);
      for (const auto& c : cmd.commands) {
        if (hint::is_close(a, c.name)) e.suggestions.push_back(c.name);
        for (const auto& alias : c.aliases) {
          if (hint::is_close(a, alias)) e.suggestions.push_back(alias);
        }
      }
      for (const auto& c : cmd.commands) e.valid_values.push_back(c.name);
      return e;
    }
    ParseError e = error(ParseErrorKind::unexpected_value, "unexpected argument '" + printable(a) + "' found");
    e.invalid = printable(a);
    return e;
  }

  // `help [COMMAND]...`: the help of the named command.
  std::optional<ParseOutcome> help_command(const std::vector<std::string>& args, std::size_t& i) {
    std::vector<const CommandDef*> path;
    const CommandDef* at = chain_.back();
    // Uses up the remaining words, each of which must name a command below the one before it. An
    // option here is looked up as a command name as well and is reported as an unrecognized
    // subcommand.
    for (; i < args.size(); ++i) {
      const CommandDef* sub = at->find(args[i]);
      if (sub == nullptr) {
        ParseError e = error(ParseErrorKind::invalid_subcommand, "unrecognized subcommand '" + printable(args[i]) + "'");
        e.invalid = printable(args[i]);
        for (const auto& c : at->commands) {
          e.valid_values.push_back(c.name);
          if (hint::is_close(args[i], c.name)) e.suggestions.push_back(c.name);
        }
        return e;
      }
      path.push_back(sub);
      at = sub;
    }
    return Display{render_help(*chain_.front(), path, HelpLength::long_help, terminal_width())};
  }

  // The order of the steps matters. Values from the environment and defaults are filled in before
  // the required check, so they can satisfy it, and the checks on needs and conflicts then use
  // each entry's source to tell them from what was typed.
  ParseOutcome finish() {
    const CommandDef& last = *chain_.back();
    if (last.subcommand_required && !levels_.back()->sub) {
      std::vector<std::string> names;
      std::string listed;
      for (const auto& c : last.commands) {
        names.push_back(c.name);
        listed += (listed.empty() ? "" : ", ") + c.name;
      }
      // A group given alone asks what it holds; with other arguments after
      // it, the missing subcommand is the mistake to name.
      ParseError e =
          entered_at_ == arg_count_
              ? error(ParseErrorKind::display_help_on_missing_argument_or_subcommand, help(HelpLength::short_help).text)
              : error(ParseErrorKind::missing_subcommand,
                      "'" + program_path(chain_) +
                          "' requires a subcommand but one was not provided\n  [subcommands: " + listed + "]");
      e.valid_values = std::move(names);
      return e;
    }
    for (std::size_t d = 0; d < chain_.size(); ++d) {
      Matches& m = *levels_[d];
      for (const auto& arg : chain_[d]->args) {
        // What the command line gave wins over the environment, and that wins over the default.
        if (m.has(arg.id)) continue;
        if (!arg.env.empty()) {
          // An empty Environment means no variables are consulted, and a variable set to nothing
          // counts as unset, so the default still applies. The value goes through store() and is
          // split and checked like a typed one.
          if (auto v = env_ ? env_(arg.env) : std::nullopt; v && !v->empty()) {
            if (auto out = store(d, arg, *v, Matches::Source::environment)) return std::move(*out);
            continue;
          }
        }
        if (arg.default_value) {
          // Written directly, not through store(): a default is neither split at the delimiter nor
          // checked, so its definition must already hold the final form.
          auto& entry = m.entries[arg.id];
          entry.source = Matches::Source::default_value;
          entry.values.push_back(*arg.default_value);
        }
      }
    }
    std::vector<std::string> missing;
    for (std::size_t d = 0; d < chain_.size(); ++d) {
      for (const auto& arg : chain_[d]->args) {
        if (!arg.required || levels_[d]->has(arg.id)) continue;
        // Any one argument from the list, present at the same level, lifts the requirement.
        if (std::any_of(arg.required_unless.begin(), arg.required_unless.end(), [&](const std::string& id) { return levels_[d]->has(id); }))
          continue;
        // Collected over all levels, so a single message names everything that is absent;
        // `invalid` carries only the first.
        missing.push_back(arg.display());
      }
    }
    if (!missing.empty()) {
      std::string text = "the following required arguments were not provided:";
      for (const auto& m : missing) text += "\n  " + m;
      ParseError e = error(ParseErrorKind::missing_required_argument, text);
      e.invalid = missing.front();
      return e;
    }
    for (std::size_t d = 0; d < chain_.size(); ++d) {
      const Matches& m = *levels_[d];
      for (const auto& arg : chain_[d]->args) {
        auto it = m.entries.find(arg.id);
        // Only typed arguments bring their needs and conflicts into play, so a default cannot
        // clash with an option the user chose. A needed argument may come from the environment or
        // a default; a conflicting one counts only if typed as well.
        if (it == m.entries.end() || it->second.source != Matches::Source::command_line) continue;
        for (const auto& needed : arg.requires_ids) {
          if (m.has(needed)) continue;
          const Arg* other = chain_[d]->arg(needed);
          ParseError e =
              error(ParseErrorKind::missing_required_argument,
                    "the following required arguments were not provided:\n  " + (other ? other->display() : needed));
          e.invalid = other ? other->display() : needed;
          return e;
        }
        for (const auto& other_id : arg.conflicts) {
          auto ot = m.entries.find(other_id);
          if (ot == m.entries.end() || ot->second.source != Matches::Source::command_line) continue;
          const Arg* other = chain_[d]->arg(other_id);
          ParseError e =
              error(ParseErrorKind::argument_conflict, "the argument '" + arg.display() + "' cannot be used with '" +
                                                           (other ? other->display() : other_id) + "'");
          e.invalid = arg.display();
          return e;
        }
      }
    }
    // Moves the matches out of the tree that levels_ points into, so the parser must not be run
    // again.
    return std::move(*root_);
  }

  const Environment& env_;
  std::size_t arg_count_ = 0;
  std::size_t entered_at_ = 0;  // the argument after the last subcommand word
  std::vector<const CommandDef*> chain_;
  std::unique_ptr<Matches> root_;
  std::vector<Matches*> levels_;  // the chosen command at each depth, inside root_
  // The next positional's index by depth, 0 being the root; see word().
  std::map<std::size_t, std::size_t> positions_;
};

}  // namespace

// The parser lives only for this call, so it may hold references to the arguments given here.
ParseOutcome parse(const CommandDef& root, const std::vector<std::string>& args, const Environment& env) {
  Parser p(root, env);
  return p.run(args);
}

}  // namespace rudivedava::cli
