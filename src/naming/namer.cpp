/*
 * Decides what an output text means and finds a file name for it that nothing on disk holds yet. A
 * Plan fixes the meaning once: standard output, one file, a folder or a template. Namer::propose
 * turns the plan into either one name used as it stands or a list of Pieces around a number slot,
 * which next_free counts upward from the last number it gave or, for a pattern it does not
 * remember, from a listing of the folder. Names are only looked at here, not created, so one can
 * still be taken between the proposal and the creation.
 */
#include "naming/namer.hpp"

#include <array>
#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "context/text.hpp"
#include "storage/writer.hpp"

namespace rudivedava::naming {

namespace fs = std::filesystem;

// ---- on-exists rule ---------------------------------------------------------

namespace {
// A word's position is the number of its OnExists::Value, so the table and the enum must keep the
// same order: word() indexes by value and from_name casts the index back.
constexpr std::array<std::string_view, 2> kOnExistsWords = {"fail", "number"};
}

OnExists OnExists::from_name(std::string_view word) {
  for (std::size_t i = 0; i < kOnExistsWords.size(); ++i) {
    if (word == kOnExistsWords[i]) return OnExists(static_cast<Value>(i));
  }
  throw Error(fmt::format("unknown variant `{}`, expected {}", word, json::one_of(kOnExistsWords)));
}

OnExists OnExists::deserialize(const json::In& in) {
  return OnExists(static_cast<Value>(in.word(kOnExistsWords, "enum OnExists")));
}

std::string_view OnExists::word() const { return kOnExistsWords[value]; }

std::string_view OnExists::help() const {
  return value == fail ? "Refuse, so nothing is ever overwritten"
                       : "Write `stem-0001.ext`, `stem-0002.ext`, ... instead";
}

// ---- plan -------------------------------------------------------------------

Plan::Plan(std::string_view output, std::uint32_t frame_count, std::string_view extension) {
  // Set before the kind is chosen, so the early returns below keep it too; a folder plan needs it
  // later to build its frame names.
  extension_ = std::string(extension);
  if (output == "-") {
    kind_ = Kind::standard_output;
    return;
  }
  if (has_placeholder(output)) {
    std::string text(output);
    // A template ending in '/' names only a folder, so a numbered file name is added:
    // "shots/{date}/" becomes "shots/{date}/frame-{seq}" before the extension goes on.
    if (text.ends_with('/')) text += "frame-{seq}";
    kind_ = Kind::template_text;
    text_ = with_extension(text, extension);
    return;
  }
  struct stat st {};
  // A failed stat counts as no directory, and the frame count and a trailing '/' then decide: a
  // "shots" that does not exist yet is a folder for 3 frames and a single file for 1.
  bool directory = ::stat(std::string(output).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (frame_count > 1 || output.ends_with('/') || directory) {
    kind_ = Kind::folder;
    text_ = std::string(output);
    return;
  }
  kind_ = Kind::single_file;
  text_ = with_extension(output, extension);
}

Plan Plan::numbered_template(std::string text) {
  Plan p;
  p.kind_ = Kind::template_text;
  p.text_ = std::move(text);
  return p;
}

std::string Plan::describe() const {
  if (kind_ == Kind::standard_output) return "-";
  return context::text::lossy(text_);
}

// Tells whether the name is settled without the clock, the camera label, the tags or the names on
// disk. A folder is not, since its frames are numbered, and a template that does not parse gives
// false instead of throwing.
bool Plan::is_static() const {
  if (kind_ == Kind::single_file) return true;
  if (kind_ != Kind::template_text) return false;
  try {
    for (const Part& p : parse_template(text_)) {
      if (p.token != Token::literal && p.token != Token::frame) return false;
    }
    return true;
  } catch (const Error&) {
    return false;
  }
}

// ---- checking a name ---------------------------------------------------------

namespace {

enum class Look : std::uint8_t { free, taken, failed };

Look look(const std::string& path, int& err) {
  struct stat st {};
  // lstat looks at a link itself, so a link whose target is gone still occupies its name. ENOENT
  // also covers a missing parent folder, whose names therefore count as free; an error such as
  // EACCES leaves the question open and is handed back in err.
  if (::lstat(path.c_str(), &st) == 0) return Look::taken;
  err = errno;
  return err == ENOENT ? Look::free : Look::failed;
}

[[noreturn]] void cannot_inspect(const std::string& path, int err) {
  throw Error::os(err).context(
      fmt::format("capture output cannot be inspected: {}; check directory permissions", path));
}

}  // namespace

void check_free(const fs::path& path) {
  int err = 0;
  switch (look(path.string(), err)) {
    case Look::free: return;
    case Look::taken: throw storage::output_exists(path.string());
    case Look::failed: cannot_inspect(path.string(), err);
  }
}

bool is_exists(const Error& error) { return storage::is_output_exists(error); }

// ---- numbered naming -----------------------------------------------------------

namespace {

// The highest number given out. parse_seq still reads larger ones up to UINT32_MAX, so a file
// numbered 100000000 found by the listing makes the pattern exhausted rather than restarting it.
constexpr std::uint32_t kLastNumber = 99'999'999;
// Bounds the time spent on a huge folder. Stopping early can only make the start too low, which
// next_free makes up for by probing past taken names.
constexpr std::size_t kMaxListed = 200'000;

struct Piece {
  enum Kind : std::uint8_t { text, stamp, slot } kind;
  std::string value;  // the text, or the expanded stamp
};

// A stamp enters the key as its length only, so names of different days share one counter:
// "{date}_{seq}.png" gives "{10}_{seq}.png" whatever the date is.
std::string pattern_key(const std::vector<Piece>& pieces) {
  std::string key;
  for (const Piece& p : pieces) {
    switch (p.kind) {
      case Piece::text: key += p.value; break;
      case Piece::stamp: key += fmt::format("{{{}}}", p.value.size()); break;
      case Piece::slot: key += "{seq}"; break;
    }
  }
  return key;
}

// Folders are told apart by their components, so shots and shots/ (or
// ./shots) share their numbers.
std::string directory_key(std::string_view dir) {
  std::string out = dir.starts_with('/') ? "/" : "";
  std::size_t i = 0;
  while (i < dir.size()) {
    std::size_t end = dir.find('/', i);
    if (end == std::string_view::npos) end = dir.size();
    std::string_view part = dir.substr(i, end - i);
    if (!part.empty() && part != ".") {
      // The check on the last character keeps a root "/" from being doubled: "/shots" stays
      // "/shots", and "./shots//a/" becomes "shots/a". A ".." is kept as a component, not
      // resolved.
      if (!out.empty() && out.back() != '/') out.push_back('/');
      out.append(part);
    }
    i = end + 1;
  }
  return out;
}

std::string join(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.ends_with('/')) return fmt::format("{}{}", dir, name);
  return fmt::format("{}/{}", dir, name);
}

// Digits and '-' are what the date, time and datetime renderings consist of; together with the
// length this recognises a stamp of another moment.
bool is_stamp_byte(char c) { return c == '-' || context::text::is_ascii_digit(c); }

// The number an existing name carries under the pattern, if it matches.
std::optional<std::uint32_t> parse_seq(std::string_view name, const std::vector<Piece>& pieces) {
  if (!context::text::is_utf8(name)) return std::nullopt;
  std::optional<std::uint32_t> number;
  std::size_t pos = 0;
  for (const Piece& p : pieces) {
    std::string_view rest = name.substr(pos);
    switch (p.kind) {
      case Piece::text:
        if (!rest.starts_with(p.value)) return std::nullopt;
        pos += p.value.size();
        break;
      case Piece::stamp:
        if (rest.size() < p.value.size()) return std::nullopt;
        for (std::size_t k = 0; k < p.value.size(); ++k) {
          if (!is_stamp_byte(rest[k])) return std::nullopt;
        }
        pos += p.value.size();
        break;
      // Takes the whole run of digits whatever its width, so 7, 0007 and 12345 are all read. Text
      // after the slot that itself starts with a digit can therefore not match, and such names are
      // passed only by probing.
      case Piece::slot: {
        std::size_t n = 0;
        std::uint64_t v = 0;
        while (n < rest.size() && context::text::is_ascii_digit(rest[n])) {
          // Once v is past UINT32_MAX it stops growing, so a very long run of digits cannot wrap
          // round to a small number; the rest is only counted and the name is then rejected.
          if (v <= UINT32_MAX) v = v * 10 + static_cast<std::uint64_t>(rest[n] - '0');
          ++n;
        }
        if (n == 0 || v > UINT32_MAX) return std::nullopt;
        number = static_cast<std::uint32_t>(v);
        pos += n;
        break;
      }
    }
  }
  if (pos != name.size()) return std::nullopt;
  return number;
}

// The number after the highest one already present for the pattern.
std::uint32_t listed_start(const std::string& dir, const std::vector<Piece>& pieces) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  // A folder that cannot be opened, for instance because it does not exist yet, starts at 1;
  // next_free still checks each name it tries.
  if (!d) return 1;
  std::uint64_t highest = 0;
  for (std::size_t seen = 0; seen < kMaxListed; ++seen) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) break;
    std::string_view name = e->d_name;
    // A file still being written has a temporary name and takes its number
    // by exclusive creation; one set aside unfinished keeps its number used.
    if (storage::is_writing_name(name)) continue;
    if (auto from = storage::incomplete_of(name)) name = *from;
    if (auto n = parse_seq(name, pieces); n && *n > highest) highest = *n;
  }
  ::closedir(d);
  // The sum is taken in 64 bits and then capped, so a highest number of UINT32_MAX does not wrap
  // to 0. With no matching name the result is 1.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(highest + 1, UINT32_MAX));
}

std::string render(const std::vector<Piece>& pieces, std::uint32_t number, std::size_t width) {
  std::string out;
  for (const Piece& p : pieces) {
    // The width is a minimum: with width 4, 7 gives 0007 and 12345 stays 12345.
    out += p.kind == Piece::slot ? fmt::format("{:0{}}", number, width) : p.value;
  }
  return out;
}

[[noreturn]] void exhausted(std::string_view description) {
  throw Error(fmt::format("no free file name for {}; choose another output", description));
}

// The stem and extension of a file name: "shot.png" gives shot and png, a
// name whose only '.' leads it (".hidden") has no extension.
std::pair<std::string_view, std::optional<std::string_view>> split_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // An empty extension differs from none: "shot." gives shot and an empty extension, so its
  // numbered form keeps the dot ("shot-0001.").
  if (dot == std::string_view::npos || dot == 0 || name == "..") return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Picks the first free number for a folder and pattern. A remembered pattern goes on after its
// last number without listing the folder; otherwise listed_start gives the start. Taken names are
// skipped one by one, while a name that cannot be inspected ends the search with an error.
std::pair<std::string, std::uint32_t> next_free(std::map<std::pair<std::string, std::string>, std::uint32_t>& last,
                                                const std::string& dir, const std::vector<Piece>& pieces,
                                                std::size_t width, const Plan& plan) {
  std::pair<std::string, std::string> slot{directory_key(dir), pattern_key(pieces)};
  auto known = last.find(slot);
  std::uint32_t start = known != last.end()
                            ? (known->second == UINT32_MAX ? UINT32_MAX : known->second + 1)
                            : listed_start(dir, pieces);
  if (start > kLastNumber) exhausted(plan.describe());
  for (std::uint32_t n = start;; ++n) {
    if (n > kLastNumber) exhausted(plan.describe());
    std::string path = join(dir, render(pieces, n, width));
    int err = 0;
    Look l = look(path, err);
    if (l == Look::taken) continue;
    if (l == Look::failed) cannot_inspect(path, err);
    // A full memory is dropped whole, but only when a new pattern needs room. Nothing is lost but
    // time: a forgotten pattern is listed again at its next use.
    if (last.size() >= Namer::kMaxPatterns && known == last.end()) last.clear();
    // Recorded before a file exists, so asking again moves on: after 8 comes 9 even if 8 was never
    // created. This is what gives a later number after a lost race.
    last[slot] = n;
    return {path, n};
  }
}

// Pieces of a template with {seq}: the directory before it, the pieces of
// the file name around the number.
void template_pieces(const std::vector<Part>& parts, std::size_t seq, const Values& values,
                     std::string& dir, std::vector<Piece>& pieces) {
  std::vector<std::string> before;
  std::string prefix;
  for (std::size_t i = 0; i < seq; ++i) {
    before.push_back(format_time(parts[i], values));
    prefix += before.back();
  }
  std::size_t slash = prefix.rfind('/');
  // The directory holds the expanded stamps, so "{date}/{seq}.png" counts separately in each day's
  // folder, unlike a date in the file name itself. The final '/' is kept and join adds no second
  // one.
  dir = slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);

  // Walk back from {seq} to the nearest '/', keeping stamps apart so that
  // names of other days still match.
  std::vector<Piece> reversed;
  std::string gathered;
  // Ends the text gathered so far as one piece. clear() is needed after the move, which leaves the
  // string in an unspecified state.
  auto close = [&] {
    if (!gathered.empty()) reversed.push_back(Piece{Piece::text, std::move(gathered)});
    gathered.clear();
  };
  // For "shots/{date}_{seq}.png" the walk gathers "_", then takes the date as a stamp, then stops
  // at the '/' of "shots/". Reversed and completed, the pieces are stamp, "_", slot, ".png".
  for (std::size_t i = seq; i-- > 0;) {
    Token t = parts[i].token;
    if (t == Token::date || t == Token::time || t == Token::datetime) {
      close();
      reversed.push_back(Piece{Piece::stamp, before[i]});
      continue;
    }
    const std::string& expansion = before[i];
    std::size_t cut = expansion.rfind('/');
    if (cut != std::string::npos) {
      gathered.insert(0, expansion.substr(cut + 1));
      break;
    }
    gathered.insert(0, expansion);
  }
  close();
  pieces.assign(reversed.rbegin(), reversed.rend());
  pieces.push_back(Piece{Piece::slot, {}});
  for (std::size_t i = seq + 1; i < parts.size(); ++i) {
    Token t = parts[i].token;
    if (t == Token::seq) throw Error("capture output may use {seq} only once");
    bool is_stamp = t == Token::date || t == Token::time || t == Token::datetime;
    pieces.push_back(Piece{is_stamp ? Piece::stamp : Piece::text, format_time(parts[i], values)});
  }
}

}  // namespace

// The on-exists rule matters only to names without a number of their own: folders and templates
// with {seq} count on under either rule, and only single() consults it.
Namer::Proposal Namer::propose(const Plan& plan, const Values& values, OnExists on_exists) {
  auto numbered = [&](const std::string& dir, const std::vector<Piece>& pieces, std::size_t width) {
    auto [path, n] = next_free(last_, dir, pieces, width, plan);
    return Proposal{std::move(path), n};
  };
  // A single name is used as it stands; under the number rule a taken one
  // becomes stem-0001.ext and so on.
  auto single = [&](const std::string& name) {
    int err = 0;
    Look l = look(name, err);
    if (l == Look::free) return Proposal{name, std::nullopt};
    if (l == Look::failed) cannot_inspect(name, err);
    if (on_exists != OnExists::number) throw storage::output_exists(name);
    std::string_view trimmed = name;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
    std::size_t slash = trimmed.rfind('/');
    std::string_view file = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (file.empty() || file == "." || file == "..") throw Error("capture output has no file name");
    std::string dir = slash == std::string_view::npos ? std::string() : std::string(trimmed.substr(0, slash + 1));
    auto [stem, ext] = split_extension(file);
    // A taken "out/shot.png" is tried as "out/shot-0001.png" and upward, starting after the
    // highest shot-N.png already in out/.
    std::vector<Piece> pieces{Piece{Piece::text, fmt::format("{}-", stem)}, Piece{Piece::slot, {}}};
    if (ext) pieces.push_back(Piece{Piece::text, fmt::format(".{}", *ext)});
    return numbered(dir, pieces, 4);
  };

  switch (plan.kind()) {
    case Plan::Kind::standard_output:
      throw Error("stdout output has no file name");
    case Plan::Kind::folder:
      return numbered(plan.text(),
                      {Piece{Piece::text, "frame-"}, Piece{Piece::slot, {}},
                       Piece{Piece::text, "." + plan.extension()}},
                      6);
    case Plan::Kind::single_file:
      return single(plan.text());
    case Plan::Kind::template_text: {
      std::vector<Part> parts = parse_template(plan.text());
      for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].token != Token::seq) continue;
        std::string dir;
        std::vector<Piece> pieces;
        // The first {seq} is the slot; a second one is refused while the pieces after it are
        // built.
        template_pieces(parts, i, values, dir, pieces);
        return numbered(dir, pieces, 4);
      }
      std::string name;
      for (const Part& p : parts) name += format_time(p, values);
      // Without {seq} the rendered template is a plain name and follows the same rule as a single
      // file.
      return single(name);
    }
  }
  throw Error("stdout output has no file name");
}

fs::path Namer::candidate(const Plan& plan, const Values& values, OnExists on_exists) {
  return fs::path(propose(plan, values, on_exists).path);
}

std::optional<std::uint32_t> peek_next(std::string_view text, std::string_view camera_label,
                                       const NamingTime& time) {
  try {
    bool seq = false;
    for (const Part& p : parse_template(text)) {
      // The values below carry no context, so a tag could not be rendered.
      if (p.token == Token::tag) return std::nullopt;
      seq = seq || p.token == Token::seq;
    }
    if (!seq) return std::nullopt;
    // A new Namer remembers nothing, so the number comes from the folder as it is now, and peeking
    // uses up no number of the Namer that serves captures. The fail rule passed along has no
    // effect, as the template holds {seq}.
    Namer fresh;
    Values values{std::string(camera_label), time, {}, 0};
    return fresh.propose(Plan::numbered_template(std::string(text)), values, OnExists::fail).number;
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace rudivedava::naming
