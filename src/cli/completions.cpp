/*
 * Turns a command definition into a tab-completion script for bash, zsh, fish, elvish or
 * PowerShell, returned as one string. The command tree is first flattened into nodes, one per
 * reachable state, where a state is the program name and subcommand names joined by spaces. The
 * scripts share one idea: walk the words before the cursor, move the state on a subcommand word,
 * skip the word after a value-taking option, then offer what the final state allows. Lookups use
 * keys of the form "state::word", so a word means something only in its state. The bash, zsh and
 * fish makers read the nodes directly, while elvish and PowerShell go through Tables. Nothing is
 * kept between calls.
 */
#include "cli/completions.hpp"

#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>

namespace rudivedava::cli::completions {

namespace {

// One command of the tree as completion sees it: the words that lead to it,
// the words it offers, and how its options take values. Texts refer into
// the command definition, which outlives the script's making.
struct Option {
  std::vector<std::string> spellings;  // "--camera", "-c"
  std::string_view long_flag;
  // Zero means there is no short spelling; an empty long_flag likewise means no long one.
  char short_flag = 0;
  std::string_view help;
  bool takes_value = false;
  bool path = false;
  // Empty when nothing is listed, which the makers read as "no fixed choice" and then look at
  // path.
  std::vector<std::string_view> values;  // listed values, hidden ones left out
};
struct Child {
  std::string word;  // a name or an alias
  // The state this word leads to. An alias carries the target of its command's real name, so both
  // end in the same node.
  std::string target;
  std::string_view about;
};
struct Node {
  std::string state;  // "rudivedava capture"
  std::vector<Child> children;
  // These refer into Tree::options, so a node is usable only while its Tree lives.
  std::vector<std::reference_wrapper<const Option>> options;
};
// Spellings are built long first, then short: "camera" with 'c' gives {"--camera", "-c"}. The
// views in the result point into the Arg, not into copies.
Option option_of(const Arg& a) {
  Option o;
  o.long_flag = a.long_flag;
  o.short_flag = a.short_flag;
  if (!a.long_flag.empty()) o.spellings.push_back("--" + a.long_flag);
  if (a.short_flag) o.spellings.push_back(std::string("-") + a.short_flag);
  o.help = a.help;
  o.takes_value = a.takes_value();
  // An argument marked bytes is treated as a file name: with no listed values, the shells that
  // support it here offer files.
  o.path = a.bytes;
  for (const auto& v : a.values) {
    // Hidden values are dropped here, once, so no maker has to check for them.
    if (!v.hidden) o.values.push_back(v.name);
  }
  return o;
}

// The nodes and the options they share: an argument inherited by every
// subcommand is made into an Option once.
struct Tree {
  // A deque, because of_arg, help, version and the nodes hold addresses of its elements:
  // emplace_back leaves those valid, where a vector would move the elements as it grows. Moving a
  // Tree keeps them valid too, but a copy would still point into the source tree.
  std::deque<Option> options;
  // Keyed by the address of the Arg, so the command definition must stay unchanged and in place
  // while the tree is built.
  std::map<const Arg*, const Option*> of_arg;
  std::vector<Node> nodes;
  const Option* help = nullptr;
  const Option* version = nullptr;

  const Option& option(const Arg& a) {
    // One lookup serves both cases: a new address gets a null placeholder that is filled straight
    // away, a known one returns the Option made earlier.
    auto [at, added] = of_arg.try_emplace(&a, nullptr);
    if (added) at->second = &options.emplace_back(option_of(a));
    return *at->second;
  }
};

// Tells collect whether it is at the program itself, the only place where the version option is
// offered.
enum class Level { root, subcommand };

void collect(const CommandDef& cmd, const std::string& state, const std::vector<const Arg*>& inherited_here,
             Level level, Tree& tree) {
  Node n;
  n.state = state;
  std::set<std::string_view> ids;
  for (const Arg& a : cmd.args) {
    // Positionals have no spelling to offer or to match in a walk.
    if (a.positional) continue;
    n.options.push_back(tree.option(a));
    ids.insert(a.id);
  }
  // The command's own arguments went in first, so an inherited one with the same id is left out
  // and the local definition wins.
  for (const Arg* a : inherited_here) {
    if (ids.insert(a->id).second) n.options.push_back(tree.option(*a));
  }
  n.options.push_back(*tree.help);
  if (level == Level::root && !cmd.version.empty()) n.options.push_back(*tree.version);
  // A copy for each command: globals added here reach its own subcommands but not its siblings.
  std::vector<const Arg*> inherited = inherited_here;
  for (const Arg& a : cmd.args) {
    if (a.global) inherited.push_back(&a);
  }
  for (const auto& sub : cmd.commands) {
    const std::string target = state + " " + sub.name;
    n.children.push_back({sub.name, target, sub.about});
    // With state "rudivedava", a command "capture" with alias "cap" gives two children, both
    // leading to "rudivedava capture". Only one node is made for that state, by the recursive call
    // below, which must build the same string.
    for (const auto& alias : sub.aliases) n.children.push_back({alias, target, sub.about});
  }
  if (cmd.help_subcommand) n.children.push_back({"help", state + " help", "Print this message or the help of the given subcommand(s)"});
  // The node is finished and not touched again. The recursion appends to the same vector, so no
  // reference into tree.nodes may be held across it.
  tree.nodes.push_back(std::move(n));
  for (const auto& sub : cmd.commands) collect(sub, state + " " + sub.name, inherited, Level::subcommand, tree);
  if (cmd.help_subcommand) {
    // The state after the word "help" offers the sibling command names, without aliases or
    // options. Each name targets this same state, so "rudivedava help capture" stays in
    // "rudivedava help" and does not enter capture.
    Node h;
    h.state = state + " help";
    for (const auto& sub : cmd.commands) h.children.push_back({sub.name, h.state, sub.about});
    tree.nodes.push_back(std::move(h));
  }
}

Tree tree_of(const CommandDef& root) {
  Tree tree;
  // The two built-in options belong to no Arg, so they are placed directly in the deque rather
  // than through option(). The references stay good while collect appends more.
  Option& help = tree.options.emplace_back();
  help.spellings = {"--help", "-h"};
  help.long_flag = "help";
  help.short_flag = 'h';
  help.help = "Print help";
  tree.help = &help;
  Option& version = tree.options.emplace_back();
  version.spellings = {"--version", "-V"};
  version.long_flag = "version";
  version.short_flag = 'V';
  version.help = "Print version";
  tree.version = &version;
  collect(root, root.name, {}, Level::root, tree);
  return tree;
}

// Text for inside single quotes: each quote closes them, is escaped and
// opens them again.
void quoted_inside(std::string& out, std::string_view s) {
  // When no quote is left, quote is npos and the oversized length is cut to the end of the text,
  // so the tail is appended before the loop stops. Example: it's becomes it'\''s. A quote in last
  // place leaves at equal to the size, which substr accepts as an empty tail.
  for (std::size_t at = 0;;) {
    const std::size_t quote = s.find('\'', at);
    out.append(s.substr(at, quote - at));
    if (quote == std::string_view::npos) break;
    out += "'\\''";
    at = quote + 1;
  }
}

// A POSIX shell word in single quotes, appended to out.
void sq_to(std::string& out, std::string_view s) {
  out += '\'';
  quoted_inside(out, s);
  out += '\'';
}

// The by-value form for use inside format arguments; sq_to avoids the temporary where a buffer is
// already at hand.
std::string sq(std::string_view s) {
  std::string out;
  sq_to(out, s);
  return out;
}

// "'state::word'": the key of the walks' case arms.
void key_to(std::string& out, std::string_view state, std::string_view word) {
  // State "rudivedava" and word "-c" give 'rudivedava::-c'. The quotes span the whole key, so
  // spaces in the state and pattern characters in the word match literally in a case arm.
  out += '\'';
  quoted_inside(out, state);
  out += "::";
  quoted_inside(out, word);
  out += '\'';
}

// The first line of a help text, for the one-line descriptions shells show.
std::string_view first_line(std::string_view s) { return s.substr(0, s.find('\n')); }

std::string function_name(std::string_view program) {
  // "my-tool" becomes "_my_tool". Only the hyphen is replaced. The fish and elvish makers cut the
  // leading underscore off again with substr(1), so it must stay a single character.
  std::string out = "_";
  for (char c : program) out += (c == '-' ? '_' : c);
  return out;
}

// ---- bash and zsh share the walk over the words before the cursor --------------------------

// case arms of the walk: value-taking options skip their value, subcommand
// words move the state.
std::string posix_walk_arms(const std::vector<Node>& nodes, const char* indent) {
  std::string out;
  // A rough size to save reallocations; the string still grows if a node needs more.
  out.reserve(nodes.size() * 1024);
  for (const Node& n : nodes) {
    bool any = false;
    for (const Option& o : n.options) {
      if (!o.takes_value) continue;
      for (const auto& s : o.spellings) {
        // All value-taking spellings of a node share one arm: the first is preceded by the indent,
        // later ones by "|", giving 'rudivedava::--camera'|'rudivedava::-c') skip=1 ;;. With no
        // such option, any stays false and no arm is written. The zsh caller ends its indent with
        // "(" to open the pattern.
        out += any ? "|" : indent;
        any = true;
        key_to(out, n.state, s);
      }
    }
    if (any) out += ") skip=1 ;;\n";
    for (const Child& c : n.children) {
      out += indent;
      key_to(out, n.state, c.word);
      out += ") state=";
      sq_to(out, c.target);
      out += " ;;\n";
    }
  }
  return out;
}

// case arms after an option that takes a value: what to offer for it.
template <class Action>
std::string posix_value_arms(const std::vector<Node>& nodes, const char* indent, Action&& action) {
  // Here each option gets its own arm, because the action text differs per option. The arms are
  // reached only when the walk ended with skip set, meaning the cursor stands on an option's
  // value.
  std::string out;
  out.reserve(nodes.size() * 1024);
  for (const Node& n : nodes) {
    for (const Option& o : n.options) {
      if (!o.takes_value) continue;
      out += indent;
      for (std::size_t i = 0; i < o.spellings.size(); ++i) {
        if (i) out += '|';
        key_to(out, n.state, o.spellings[i]);
      }
      out += ") ";
      out += action(o);
      // The return keeps the script from going on to the general word list. The action text must
      // therefore be a command without its own closing semicolon.
      out += "; return 0 ;;\n";
    }
  }
  return out;
}

// Subcommand words come first, then option spellings, with single spaces between and none at the
// ends, as in "capture help --help -h". The bash script hands this to compgen -W, which splits it
// at whitespace.
std::string words_of(const Node& n) {
  std::string words;
  for (const Child& c : n.children) {
    if (!words.empty()) words += ' ';
    words += c.word;
  }
  for (const Option& o : n.options) {
    for (const auto& s : o.spellings) {
      if (!words.empty()) words += ' ';
      words += s;
    }
  }
  return words;
}

std::string bash(const CommandDef& root) {
  const Tree tree = tree_of(root);
  const auto& nodes = tree.nodes;
  const std::string fn = function_name(root.name);
  const std::string values = posix_value_arms(nodes, "        ", [](const Option& o) -> std::string {
    if (!o.values.empty()) {
      // The values are joined first and quoted as one shell word, since compgen -W takes its list
      // as a single argument.
      return fmt::format("COMPREPLY=($(compgen -W {} -- \"$cur\"))", sq(fmt::format("{}", fmt::join(o.values, " "))));
    }
    // An empty reply does not mean silence: the script registers with -o bashdefault -o default,
    // so bash then falls back to its own completion.
    return o.path ? "COMPREPLY=($(compgen -f -- \"$cur\"))" : "COMPREPLY=()";
  });
  std::string lists;
  // One arm per state, setting opts to everything that state offers.
  for (const Node& n : nodes) {
    lists += "        ";
    sq_to(lists, n.state);
    lists += ") opts=";
    sq_to(lists, words_of(n));
    lists += " ;;\n";
  }
  const std::string walk = posix_walk_arms(nodes, "            ");
  // Made in one buffer of its final size: the script is large.
  std::string out;
  out.reserve(walk.size() + values.size() + lists.size() + 4096);
  // Doubled braces are fmt's escape for single ones. The inserted blocks end each line themselves,
  // which is why the closing esac follows them on the same template line. Traced for "rudivedava
  // capture --camera" with the cursor on the next word: capture moves the state, --camera sets
  // skip, the loop ends with skip still 1, and the arm 'rudivedava capture::--camera' answers.
  // Words that match no arm, such as positionals and plain flags, leave the state alone.
  fmt::format_to(std::back_inserter(out), R"(# bash completion for {prog}; load with: source <({prog} completions bash)
{fn}() {{
    local cur prev state skip i w opts
    COMPREPLY=()
    cur="${{COMP_WORDS[COMP_CWORD]}}"
    prev=""
    if (( COMP_CWORD > 0 )); then prev="${{COMP_WORDS[COMP_CWORD-1]}}"; fi
    state={root}
    skip=0
    for (( i = 1; i < COMP_CWORD; i++ )); do
        w="${{COMP_WORDS[i]}}"
        if (( skip )); then skip=0; continue; fi
        case "${{state}}::${{w}}" in
{walk}        esac
    done
    if (( skip )); then
        case "${{state}}::${{prev}}" in
{values}        esac
    fi
    opts=""
    case "$state" in
{lists}    esac
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    return 0
}}
complete -F {fn} -o bashdefault -o default {prog}
)",
                 fmt::arg("prog", root.name), fmt::arg("fn", fn), fmt::arg("root", sq(root.name)),
                 fmt::arg("walk", walk), fmt::arg("values", values), fmt::arg("lists", lists));
  return out;
}

std::string zsh(const CommandDef& root) {
  const Tree tree = tree_of(root);
  const auto& nodes = tree.nodes;
  const std::string fn = function_name(root.name);
  // Unlike in bash, each value is quoted separately, because compadd takes candidates as separate
  // arguments. The ":" is the shell's no-op, so a free-text value offers nothing before the arm
  // returns.
  const std::string values = posix_value_arms(nodes, "            (", [](const Option& o) -> std::string {
    if (!o.values.empty()) {
      std::vector<std::string> quoted;
      for (const auto& v : o.values) quoted.push_back(sq(v));
      return fmt::format("compadd -- {}", fmt::join(quoted, " "));
    }
    return o.path ? "_files" : ":";
  });
  std::string lists;
  for (const Node& n : nodes) {
    std::vector<std::string> subs, opts;
    // _describe expects "word:description" entries. Only the first line of the text is used, to
    // keep an entry on one line.
    for (const Child& c : n.children) subs.push_back(sq(fmt::format("{}:{}", c.word, first_line(c.about))));
    for (const Option& o : n.options) {
      for (const auto& s : o.spellings) opts.push_back(sq(fmt::format("{}:{}", s, first_line(o.help))));
    }
    lists += fmt::format("        ({}) subs=({}); opts=({}) ;;\n", sq(n.state), fmt::join(subs, " "), fmt::join(opts, " "));
  }
  // zsh counts words from 1 and words[1] is the program, so the walk starts at 2 and stops before
  // CURRENT. Options are shown only once the current word begins with "-", otherwise subcommands.
  // The closing test handles both ways of loading: autoloaded from $fpath, the file runs as the
  // function and must call it; sourced, it registers the function with compdef.
  return fmt::format(R"(#compdef {prog}
# zsh completion for {prog}; put the output in a file named {fn} on $fpath
{fn}() {{
    local state skip i w
    local -a subs opts
    state={root}
    skip=0
    for (( i = 2; i < CURRENT; i++ )); do
        w="${{words[i]}}"
        if (( skip )); then skip=0; continue; fi
        case "${{state}}::${{w}}" in
{walk}        esac
    done
    if (( skip )); then
        case "${{state}}::${{words[CURRENT-1]}}" in
{values}        esac
    fi
    case "$state" in
{lists}    esac
    if [[ "${{words[CURRENT]}}" == -* ]]; then
        _describe -t options 'option' opts
    else
        _describe -t commands 'command' subs
    fi
}}
if [ "$funcstack[1]" = "{fn}" ]; then
    {fn} "$@"
else
    compdef {fn} {prog}
fi
)",
                     fmt::arg("prog", root.name), fmt::arg("fn", fn), fmt::arg("root", sq(root.name)),
                     fmt::arg("walk", posix_walk_arms(nodes, "            (")), fmt::arg("values", values),
                     fmt::arg("lists", lists));
}

// ---- fish ---------------------------------------------------------------------------------

std::string fish(const CommandDef& root) {
  const Tree tree = tree_of(root);
  const auto& nodes = tree.nodes;
  // Drops the underscore from function_name and puts two in front: "rudivedava" gives
  // "__rudivedava_state".
  const std::string fn = "__" + function_name(root.name).substr(1) + "_state";
  std::string walk;
  for (const Node& n : nodes) {
    std::vector<std::string> takes;
    for (const Option& o : n.options) {
      if (!o.takes_value) continue;
      for (const auto& s : o.spellings) takes.push_back(sq(n.state + "::" + s));
    }
    // fish takes several patterns after one case, separated by spaces, so one arm covers the
    // node's value-taking spellings. It is left out when there are none, as a case needs a pattern
    // here.
    if (!takes.empty()) walk += fmt::format("            case {}\n                set skip 1\n", fmt::join(takes, " "));
    for (const Child& c : n.children) {
      walk += fmt::format("            case {}\n                set state {}\n", sq(n.state + "::" + c.word), sq(c.target));
    }
  }
  std::string lines;
  for (const Node& n : nodes) {
    // Quoted twice: the state inside the condition, then the whole condition as one argument to
    // -n. For "rudivedava" that yields 'test (__rudivedava_state) = '\''rudivedava'\'''. fish
    // splits command output at newlines only, so a state with spaces stays one word for test.
    const std::string cond = sq(fmt::format("test ({}) = {}", fn, sq(n.state)));
    for (const Child& c : n.children) {
      lines += fmt::format("complete -c {} -n {} -f -a {} -d {}\n", root.name, cond, sq(c.word), sq(first_line(c.about)));
    }
    for (const Option& o : n.options) {
      std::string line = fmt::format("complete -c {} -n {}", root.name, cond);
      if (!o.long_flag.empty()) line.append(" -l ").append(o.long_flag);
      if (o.short_flag) line += std::string(" -s ") + o.short_flag;
      if (o.takes_value) {
        // fish works out value positions itself from -r, so no table of value arms is needed; the
        // walk skips values only to keep them from being taken for subcommands. -f then shuts
        // files out and -F lets them in, the latter needed because the script turns files off for
        // the whole command.
        line += " -r";
        if (!o.values.empty()) {
          line += " -f -a " + sq(fmt::format("{}", fmt::join(o.values, " ")));
        } else if (o.path) {
          line += " -F";
        } else {
          line += " -f";
        }
      }
      if (!o.help.empty()) line += " -d " + sq(first_line(o.help));
      lines += line + "\n";
    }
  }
  // The state function prints the state reached by the tokens before the cursor, with [2..-1]
  // leaving out the program name. Earlier completions for the program are erased with -e first, so
  // loading the script again does not pile up duplicates.
  return fmt::format(R"(# fish completion for {prog}; load with: {prog} completions fish | source
function {fn}
    set -l state {root}
    set -l skip 0
    for w in (commandline -opc)[2..-1]
        if test $skip = 1
            set skip 0
            continue
        end
        switch "$state::$w"
{walk}        end
    end
    echo $state
end
complete -c {prog} -e
complete -c {prog} -f
{lines})",
                     fmt::arg("prog", root.name), fmt::arg("fn", fn), fmt::arg("root", sq(root.name)),
                     fmt::arg("walk", walk), fmt::arg("lines", lines));
}

// ---- elvish and PowerShell: the same tables as data -------------------------------------------

// A single-quoted string for elvish and PowerShell: a quote is doubled.
std::string dq(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Vectors of pairs rather than maps, so the rows are written in the order of the tree. The
// string_views in values refer into the command definition and must not outlive it.
struct Tables {
  std::vector<std::pair<std::string, std::string>> moves;                   // "state::word" -> state
  std::vector<std::string> takes;                                           // "state::--flag"
  std::vector<std::pair<std::string, std::vector<std::string_view>>> values;  // "state::--flag" -> values
  std::vector<std::pair<std::string, std::vector<std::string>>> words;      // state -> candidates
};

Tables tables_of(const CommandDef& root) {
  Tables t;
  // This tree ends with the function, so states and spellings are copied into the tables. The
  // listed values can stay views because they point past the tree to the definition.
  const Tree tree = tree_of(root);
  for (const Node& n : tree.nodes) {
    std::vector<std::string> words;
    for (const Child& c : n.children) {
      t.moves.push_back({n.state + "::" + c.word, c.target});
      words.push_back(c.word);
    }
    for (const Option& o : n.options) {
      for (const auto& s : o.spellings) {
        words.push_back(s);
        if (!o.takes_value) continue;
        // Recorded even when no values are listed: the walk must still skip the next word. Such a
        // key is then absent from values, and the scripts offer nothing for it.
        t.takes.push_back(n.state + "::" + s);
        if (!o.values.empty()) t.values.push_back({n.state + "::" + s, o.values});
      }
    }
    t.words.push_back({n.state, words});
  }
  return t;
}

// Takes both std::string and std::string_view items. The separator is the caller's: " " gives 'a'
// 'b' for an elvish list, ", " gives 'a', 'b' for a PowerShell array.
template <class Text>
std::string list_of(const std::vector<Text>& items, std::string_view sep) {
  std::vector<std::string> quoted;
  for (const auto& i : items) quoted.push_back(dq(i));
  return fmt::format("{}", fmt::join(quoted, sep));
}

std::string elvish(const CommandDef& root) {
  Tables t = tables_of(root);
  std::string moves, takes, values, words;
  for (const auto& [k, v] : t.moves) moves += fmt::format("    &{}={}\n", dq(k), dq(v));
  for (const auto& k : t.takes) takes += fmt::format("    &{}=$true\n", dq(k));
  for (const auto& [k, v] : t.values) values += fmt::format("    &{}=[{}]\n", dq(k), list_of(v, " "));
  for (const auto& [k, v] : t.words) words += fmt::format("    &{}=[{}]\n", dq(k), list_of(v, " "));
  // In $words[1..-1] the program and the word being typed are both left out. The '::' is quoted
  // because elvish allows colons in variable names, so a bare one would be read as part of $state.
  // prev remembers the last word walked, which is the option itself when skip is still set at the
  // end.
  return fmt::format(R"(# elvish completion for {prog}; load with: eval ({prog} completions elvish | slurp)
var {fn}-moves = [
{moves}]
var {fn}-takes = [
{takes}]
var {fn}-values = [
{values}]
var {fn}-words = [
{words}]
set edit:completion:arg-completer[{prog}] = {{|@words|
    var state = {root}
    var skip = $false
    var prev = ''
    for w $words[1..-1] {{
        if $skip {{
            set skip = $false
        }} elif (has-key ${fn}-takes $state'::'$w) {{
            set skip = $true
        }} elif (has-key ${fn}-moves $state'::'$w) {{
            set state = ${fn}-moves[$state'::'$w]
        }}
        set prev = $w
    }}
    if $skip {{
        if (has-key ${fn}-values $state'::'$prev) {{
            all ${fn}-values[$state'::'$prev]
        }}
    }} else {{
        all ${fn}-words[$state]
    }}
}}
)",
                     fmt::arg("prog", root.name), fmt::arg("fn", function_name(root.name).substr(1)),
                     fmt::arg("root", dq(root.name)), fmt::arg("moves", moves), fmt::arg("takes", takes),
                     fmt::arg("values", values), fmt::arg("words", words));
}

std::string powershell(const CommandDef& root) {
  Tables t = tables_of(root);
  std::string moves, takes, values, words;
  for (const auto& [k, v] : t.moves) moves += fmt::format("        {} = {}\n", dq(k), dq(v));
  for (const auto& k : t.takes) takes += fmt::format("        {} = $true\n", dq(k));
  for (const auto& [k, v] : t.values) values += fmt::format("        {} = @({})\n", dq(k), list_of(v, ", "));
  for (const auto& [k, v] : t.words) words += fmt::format("        {} = @({})\n", dq(k), list_of(v, ", "));
  // The element filter keeps words that end before the cursor, plus one ending right at it when
  // nothing is being typed, so the unfinished word never moves the state. ${{state}} comes out as
  // ${state}, whose braces end the name before the colons. The script matches candidates against
  // the typed prefix itself, with -like.
  return fmt::format(R"(# PowerShell completion for {prog}; load with: {prog} completions powershell | Out-String | Invoke-Expression
Register-ArgumentCompleter -Native -CommandName {qprog} -ScriptBlock {{
    param($wordToComplete, $commandAst, $cursorPosition)
    $moves = @{{
{moves}    }}
    $takes = @{{
{takes}    }}
    $values = @{{
{values}    }}
    $words = @{{
{words}    }}
    $state = {qprog}
    $skip = $false
    $prev = ''
    $elements = @($commandAst.CommandElements | Select-Object -Skip 1 | Where-Object {{ $_.Extent.EndOffset -lt $cursorPosition -or ($_.Extent.EndOffset -eq $cursorPosition -and $wordToComplete -eq '') }})
    foreach ($element in $elements) {{
        $w = $element.ToString()
        if ($skip) {{ $skip = $false }}
        elseif ($takes.ContainsKey("${{state}}::$w")) {{ $skip = $true }}
        elseif ($moves.ContainsKey("${{state}}::$w")) {{ $state = $moves["${{state}}::$w"] }}
        $prev = $w
    }}
    $candidates = @()
    if ($skip) {{
        if ($values.ContainsKey("${{state}}::$prev")) {{ $candidates = $values["${{state}}::$prev"] }}
    }} else {{
        $candidates = $words[$state]
    }}
    $candidates | Where-Object {{ $_ -like "$wordToComplete*" }} | ForEach-Object {{
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }}
}}
)",
                     fmt::arg("prog", root.name), fmt::arg("qprog", dq(root.name)), fmt::arg("moves", moves),
                     fmt::arg("takes", takes), fmt::arg("values", values), fmt::arg("words", words));
}

}  // namespace

// The one entry point outside the unnamed namespace. The root's name becomes the first state and
// the command the script registers for, so it must be the name users type.
std::string script(Shell shell, const CommandDef& root) {
  switch (shell) {
    case Shell::bash: return bash(root);
    case Shell::elvish: return elvish(root);
    case Shell::fish: return fish(root);
    case Shell::powershell: return powershell(root);
    case Shell::zsh: return zsh(root);
  }
  // Reached only by a value that is none of the enumerators; the caller then gets an empty script.
  // With no default label, compilers can warn when a new shell is left out of the switch.
  return {};
}

}  // namespace rudivedava::cli::completions
