// Reading a command level's values, and the readers of the records with
// their own conversions (the groups' readers sit beside their grammar).
// The grammar has already checked every value, so the conversions here
// cannot fail on a command line the parser accepted.

#include <charconv>
#include <cstdlib>

#include "cli/invocation.hpp"
#include "cli/report.hpp"
#include "cli/rows.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::cli {

namespace {

// Being noreturn, this lets text() dereference its value right after the check. The message
// carries the argument's id, such as "max_file_size", which can differ from the option as typed.
[[noreturn]] void missing(std::string_view id) {
  throw invalid_input("the following required argument was not provided: " + std::string(id));
}

// from_chars does not accept a leading plus, so it is dropped first and "+5" reads as 5. Its
// result code is not looked at: text without digits, or a number above 64 bits, leaves n at 0, so
// callers depend on the grammar having checked the value.
std::uint64_t to_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

}  // namespace

// Throws when the id has no value, so the readers use it for arguments that are required or have a
// default, and opt_text for those that may be left out.
std::string Take::text(std::string_view id) const {
  auto v = m_.value(id);
  if (!v) missing(id);
  return *v;
}
std::optional<std::string> Take::opt_text(std::string_view id) const { return m_.value(id); }
std::vector<std::string> Take::list(std::string_view id) const { return m_.values(id); }
// Asks has() first, so a caller can tell an option left out (none) from one that was given, which
// list() does not show.
std::optional<std::vector<std::string>> Take::opt_list(std::string_view id) const {
  if (!m_.has(id)) return std::nullopt;
  return m_.values(id);
}
Path Take::path(std::string_view id) const { return Path(text(id)); }
std::optional<Path> Take::opt_path(std::string_view id) const {
  auto v = m_.value(id);
  return v ? std::optional<Path>(Path(*v)) : std::nullopt;
}
bool Take::flag(std::string_view id) const { return m_.flag(id); }
std::uint64_t Take::u64(std::string_view id) const { return to_u64(text(id)); }
std::optional<std::uint64_t> Take::opt_u64(std::string_view id) const {
  auto v = m_.value(id);
  return v ? std::optional<std::uint64_t>(to_u64(*v)) : std::nullopt;
}
// The cast keeps the low 32 bits, so the range has to be bounded in the grammar, as capture's
// count is with 1 to 100000.
std::uint32_t Take::u32(std::string_view id) const { return static_cast<std::uint32_t>(u64(id)); }
std::optional<std::uint32_t> Take::opt_u32(std::string_view id) const {
  auto v = opt_u64(id);
  return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
}
std::uint16_t Take::u16(std::string_view id) const { return static_cast<std::uint16_t>(u64(id)); }
// strtod gives 0 for text it cannot read and reports nothing here. The temporary string lives to
// the end of the expression, so c_str() stays valid during the call.
double Take::f64(std::string_view id) const { return std::strtod(text(id).c_str(), nullptr); }
std::optional<double> Take::opt_f64(std::string_view id) const {
  auto v = m_.value(id);
  return v ? std::optional<double>(std::strtod(v->c_str(), nullptr)) : std::nullopt;
}
// None has two sources here: the option was left out, or parse_balance gave none for its text.
std::optional<double> Take::balance(std::string_view id) const {
  auto v = m_.value(id);
  return v ? parse_balance(*v) : std::nullopt;
}
// Splits at the first '=', so "line=L1" gives line and L1, and "a=b=c" gives a and "b=c". Repeated
// keys stay separate entries. The split needs an '=' in each value, which the grammar's check has
// to ensure.
std::vector<KeyValue> Take::pairs(std::string_view id) const {
  std::vector<KeyValue> out;
  for (const auto& v : m_.values(id)) {
    const std::size_t eq = v.find('=');
    out.push_back({v.substr(0, eq), v.substr(eq + 1)});
  }
  return out;
}
// The braces fill StorageArgs by position, so this order has to follow the order of its members.
StorageArgs Take::storage() const {
  return {opt_text("max_space"), opt_u32("max_files"), flag("delete_oldest"), opt_text("on_full"), opt_text("max_age"), flag("no_max_age")};
}
AutoArgs Take::auto_args() const { return {flag("auto"), balance("balance")}; }
DatasetArg Take::dataset() const { return {opt_path("dataset")}; }
// Returns true or throws, never false: a record can store the result as proof that the flag was
// given.
bool Take::required_flag(std::string_view id) const {
  if (!flag(id)) missing(id);
  return true;
}

// The chosen subcommand of a level that requires one.
const Matches& sub_of(const Matches& m) {
  // The result refers to what m.sub holds, so m has to outlive its use.
  if (!m.sub) throw invalid_input("a subcommand is required but one was not provided");
  return *m.sub;
}

namespace {

// An output path as typed: a shell leaves the "~" of `--output=~/x` or of a
// quoted '~/x' alone, so it is read as the home folder here.
std::string output_path(const Take& t) { return rudivedava::tools::redact::expand_home(t.text("output")); }

// The fields capture and forward share after their own: where the files
// go, what happens to a taken name, the tags and the three option groups.
template <class R>
void fill_output_tail(R& r, const Take& t) {
  r.destination = t.opt_text("destination");
  // Read with text(), which throws on a missing value, so the grammar has to supply a default for
  // on_exists; the other values here may be absent.
  r.on_exists = naming::OnExists::from_name(t.text("on_exists"));
  r.context = t.pairs("context");
  r.storage = t.storage();
  r.auto_args = t.auto_args();
  r.dataset = t.dataset();
}

}  // namespace

// Duration is the one value of its own that may be left out. The other texts and fps go through
// text(), so each needs a value from the command line or from a default.
cmd::Forward read_forward(const Take& t) {
  cmd::Forward f;
  f.output = output_path(t);
  f.codec = t.text("codec");
  f.encoder = t.text("encoder");
  f.fps = t.f64("fps");
  f.bitrate = t.text("bitrate");
  f.duration = t.opt_text("duration");
  f.max_file_size = t.text("max_file_size");
  f.allow_visible_secret = t.flag("allow_visible_secret");
  fill_output_tail(f, t);
  return f;
}

cmd::Capture read_capture(const Take& t) {
  cmd::Capture c;
  c.output = output_path(t);
  c.count = t.u32("count");
  // Without the option c.format keeps its initial value. The table holds main spellings only, so
  // the alias "jpg" has to arrive here already turned into "jpeg".
  if (auto f = t.opt_text("format")) {
    c.format = word_of<ImageFormat>(
        *f, {{"png", ImageFormat::png}, {"jpeg", ImageFormat::jpeg}, {"raw", ImageFormat::raw}, {"pgm", ImageFormat::pgm}, {"ppm", ImageFormat::ppm}});
  }
  c.settings = t.list("settings");
  c.at = t.opt_text("at");
  c.delay = t.opt_text("delay");
  c.interval = t.opt_text("interval");
  fill_output_tail(c, t);
  return c;
}

cmd::Serve read_serve(const Take& t) {
  cmd::Serve s;
  s.name = t.text("name");
  s.stream = t.flag("stream");
  if (auto listen = t.opt_text("listen")) {
    // The last colon divides address and port, since an IPv6 address has colons of its own:
    // "[::1]:8080" splits into "[::1]" and "8080".
    const std::size_t colon = listen->rfind(':');
    std::string ip = listen->substr(0, colon);
    // Drops both brackets: "[::1]" has 5 characters, so 3 are taken from index 1, giving "::1".
    if (ip.starts_with('[')) ip = ip.substr(1, ip.size() - 2);
    s.listen = SocketAddress{ip, static_cast<std::uint16_t>(to_u64(std::string_view(*listen).substr(colon + 1)))};
  }
  s.web_dir = t.opt_path("web_dir");
  s.allow_hubs = t.flag("allow_hubs");
  s.allow_saved_sign_ins = t.flag("allow_saved_sign_ins");
  s.auto_args = t.auto_args();
  s.dataset = t.dataset();
  return s;
}

cmd::Completions read_completions(const Take& t) {
  return cmd::Completions{word_of<Shell>(t.text("shell"), {{"bash", Shell::bash},
                                                            {"elvish", Shell::elvish},
                                                            {"fish", Shell::fish},
                                                            {"powershell", Shell::powershell},
                                                            {"zsh", Shell::zsh}})};
}

// The inverse of the table in read_capture; a new format needs its word in both and in the
// grammar's value list.
std::string_view image_format_word(ImageFormat f) {
  switch (f) {
    case ImageFormat::png: return "png";
    case ImageFormat::jpeg: return "jpeg";
    case ImageFormat::raw: return "raw";
    case ImageFormat::pgm: return "pgm";
    case ImageFormat::ppm: return "ppm";
  }
  // Reached only by a value outside the enumerators. With no default case in the switch, compilers
  // can warn when a new enumerator is not handled.
  return "png";
}

// Has to give the same words as the table in read_completions.
std::string_view shell_word(Shell s) {
  switch (s) {
    case Shell::bash: return "bash";
    case Shell::elvish: return "elvish";
    case Shell::fish: return "fish";
    case Shell::powershell: return "powershell";
    case Shell::zsh: return "zsh";
  }
  return "bash";
}

std::string Command::display() const {
  std::string out;
  // The space goes in front of each word once out holds something, so "storage" and "task-data"
  // give "storage task-data" with no space at either end. An empty path gives an empty string.
  for (const auto& p : path) out += (out.empty() ? "" : " ") + p;
  return out;
}

}  // namespace rudivedava::cli
