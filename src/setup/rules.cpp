// The rules every setup document passes, its digest, its errors and the
// small text helpers of listings.

#include <cerrno>
#include <cmath>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "context/text.hpp"
#include "hint/hint.hpp"
#include "naming/naming.hpp"
#include "setup/feature_names.hpp"
#include "setup/setup.hpp"
#include "sys/fd.hpp"
#include "sys/sha256.hpp"

namespace rudivedava::setup {

namespace text = context::text;

namespace {
// The size is spelled out here and in read_bounded, so both texts must change along with
// kMaxBytes.
constexpr std::string_view kTooLarge = "a setup is at most 256 KiB";
}  // namespace

Error newer_version_error(std::uint64_t version) {
  // The error carries the version as a typed part; is_newer_version and read_failure recognise it
  // by code, whatever the wording.
  return Error(NewerVersion{version},
               fmt::format("setup version {} was written by a newer Rudivedava; this one reads version 1", version));
}

// The problem is spliced in after "but", so it must read as the rest of a clause, such as "cannot
// be read".
Error name_taken_error(std::string_view name, std::optional<std::string> problem) {
  return Error(name_taken_code, fmt::format("A setup named {} exists{}; pass --replace to overwrite it", name,
                                            problem ? " but " + *problem : std::string()));
}

// The code is what lets read_failure offer a rename instead of a new save.
Error misnamed_error(std::string_view file, std::string_view holds, std::string_view name) {
  return Error(misnamed_code, fmt::format("{} holds a setup named {}, not {}", file, holds, name));
}

bool is_newer_version(const Error& error) { return error.has(NewerVersion::code); }

// ---- texts, names and banks -----------------------------------------------------

void check_text(std::string_view label, std::string_view value) {
  // Counts bytes, where validate_note counts characters; a text of exactly the limit passes.
  if (value.size() > kMaxText) throw Error(fmt::format("{} is longer than {} bytes", label, kMaxText));
  if (text::has_control(value)) throw Error(fmt::format("{} contains control characters", label));
}

void validate_name(std::string_view name) {
  // The empty test comes first because front and back need at least one character. Names double as
  // file names, as name_of_file shows, hence no slash and no leading dot: "lab.v2" passes, ".lab"
  // does not.
  bool ok = !name.empty() && name.size() <= 64 && name.front() != '.' && name.back() != '.' &&
            std::all_of(name.begin(), name.end(),
                        [](char c) { return text::is_ascii_alnum(c) || c == '.' || c == '-' || c == '_'; }) &&
            !naming::is_reserved_name(name);
  if (!ok) {
    throw Error(
        "Setup names are 1-64 letters, digits, '.', '-' and '_', cannot start or end with '.', and cannot "
        "be a reserved Windows name such as con or nul");
  }
}

void validate_note(std::string_view note) {
  if (text::char_count(note) > kMaxNoteChars) {
    throw Error(fmt::format("a setup note is at most {} characters", kMaxNoteChars));
  }
  if (text::has_control(note)) {
    throw Error("a setup note cannot contain control characters such as line breaks or escapes");
  }
}

void check_bank(std::string_view feature, const Bank& bank) {
  validate_feature_name(bank.selector);
  // The form is checked before the role: "Gain" fails here, while UserSetSelector passes and is
  // refused below as managed. The bank's value may be empty.
  if (!bank.selector.ends_with("Selector")) {
    throw Error(fmt::format("{} is addressed by {}, which is not a selector", feature, bank.selector));
  }
  if (managed_name(bank.selector)) {
    throw Error(fmt::format("{} is managed by Rudivedava and cannot address a setup value", bank.selector));
  }
  check_text(fmt::format("{} value", bank.selector), bank.value);
}

void Confirmed::validate() const {
  // The bare form has no banks to check.
  if (const auto* bare = std::get_if<std::string>(&v)) {
    validate_feature_name(*bare);
    return;
  }
  const auto& c = std::get<ConfirmedAt>(v);
  validate_feature_name(c.feature);
  if (c.at.size() > kMaxBanks) {
    throw Error(fmt::format("{} is addressed by more than {} selectors", c.feature, kMaxBanks));
  }
  for (const Bank& b : c.at) check_bank(c.feature, b);
}

// ---- the document -------------------------------------------------------------

namespace {

void check_value(const SetupValue& v) {
  validate_feature_name(v.feature);
  if (managed_name(v.feature)) {
    throw Error(fmt::format("Rudivedava manages {}; a setup cannot restore it", v.feature));
  }
  if (const auto* s = std::get_if<std::string>(&v.value.v)) check_text(v.feature, *s);
  // A non-finite number would be written as null, which the reader of scalars refuses, so the
  // saved setup could not be loaded again.
  if (const auto* d = std::get_if<double>(&v.value.v); d && !std::isfinite(*d)) {
    throw Error(fmt::format("{} must be a finite number", v.feature));
  }
  if (v.at.size() > kMaxBanks) {
    throw Error(fmt::format("{} is addressed by more than {} selectors", v.feature, kMaxBanks));
  }
  // Naming one selector twice would give a single address two settings. The views point into v.at,
  // which stays unchanged meanwhile.
  std::set<std::string_view> selectors;
  for (const Bank& b : v.at) {
    check_bank(v.feature, b);
    if (!selectors.insert(b.selector).second) {
      throw Error(fmt::format("{} names {} twice", v.feature, b.selector));
    }
  }
}

// Skipped rows are a record and are not restored, so they are held to length and control
// characters only; a managed feature may be listed here.
void check_skipped(const Skipped& s) {
  check_text("skipped feature", s.feature);
  check_text("skip reason", s.reason);
  if (s.at.size() > kMaxBanks) throw Error("too many selectors");
  for (const Bank& b : s.at) {
    check_text("skipped bank", b.selector);
    check_text("skipped bank", b.value);
  }
}

}  // namespace

void validate(const Setup& s) {
  // The version is judged first, since the rules below are those of version 1.
  if (s.version > 1) throw newer_version_error(s.version);
  if (s.version == 0) throw Error("setup version 0 is not supported; this Rudivedava reads version 1");
  // Checked before the messages below quote the name.
  validate_name(s.name);
  if (s.note) validate_note(*s.note);
  if (s.values.empty()) throw Error(fmt::format("setup {} has no values to restore", s.name));
  if (s.values.size() > kMaxValues) throw Error(fmt::format("a setup holds at most {} values", kMaxValues));
  if (s.skipped.size() > kMaxSkipped) {
    throw Error(fmt::format("a setup records at most {} skipped values", kMaxSkipped));
  }
  check_text("saved_at", s.saved_at);
  check_text("camera vendor", s.camera.vendor);
  check_text("camera model", s.camera.model);
  if (s.camera.serial) check_text("camera identity", *s.camera.serial);
  if (s.camera.id) check_text("camera identity", *s.camera.id);
  // Both 0 and 1 are allowed; the finite test also refuses NaN.
  if (s.auto_ && !(std::isfinite(s.auto_->balance) && s.auto_->balance >= 0 && s.auto_->balance <= 1)) {
    throw Error("auto balance must be a finite number from 0 to 1");
  }
  // Pairs a feature with a pointer to its banks to avoid copying them. The comparison must follow
  // the pointer: by address no two entries would ever be equal. Gain at GainSelector Red and at
  // Blue may stand together, but Gain twice without banks is refused.
  std::set<std::pair<std::string_view, const std::vector<Bank>*>,
           bool (*)(const std::pair<std::string_view, const std::vector<Bank>*>&,
                    const std::pair<std::string_view, const std::vector<Bank>*>&)>
      seen([](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return *a.second < *b.second;
      });
  for (const SetupValue& v : s.values) {
    check_value(v);
    if (!seen.insert({v.feature, &v.at}).second) {
      throw Error(fmt::format("{} appears twice at the same bank", v.feature));
    }
  }
  for (const Skipped& k : s.skipped) check_skipped(k);
  // Measured on the pretty text, the larger form, after the cheaper checks have passed.
  if (encode_pretty(s).size() > kMaxBytes) throw Error(std::string(kTooLarge));
}

std::string digest(const Setup& setup) {
  try {
    // Hashing the compact form makes the digest independent of a file's layout: reindenting a
    // setup file leaves it the same.
    return "sha256:" + sys::sha256_hex(setup.compact());
  } catch (const Error& e) {
    // Only a failure of the hash itself is reworded; any other error passes on as it came.
    if (!e.has(sys::sha256_failed_code)) throw;
    throw Error("SHA-256 is not available from the crypto library");
  }
}

void validate_digest(std::string_view t) {
  // The prefix has 7 characters and the hash 64, making 71. The length test also guards the step
  // of 7 into the text. Capitals are refused because resolve_setup compares digests as plain text.
  bool ok = t.size() == 71 && t.starts_with("sha256:") &&
            std::all_of(t.begin() + 7, t.end(), [](char c) { return text::is_ascii_digit(c) || (c >= 'a' && c <= 'f'); });
  if (!ok) throw Error("setup digest must be sha256: followed by 64 lowercase hexadecimal characters");
}

// ---- files --------------------------------------------------------------------

std::optional<std::string> name_of_file(const std::filesystem::path& path) {
  std::string last = path.filename().string();
  // A length of 5 or less leaves no name before the ending, as with ".json" itself; "lab.json"
  // gives "lab".
  if (!text::is_utf8(last) || last.size() <= 5 || !last.ends_with(".json")) return std::nullopt;
  std::string name = last.substr(0, last.size() - 5);
  try {
    validate_name(name);
  } catch (const Error&) {
    // A file whose name no setup could have is not an error, just not a setup.
    return std::nullopt;
  }
  return name;
}

std::string file_name(const std::filesystem::path& path) {
  std::string_view p = path.native();
  while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
  while (p.size() > 2 && p.ends_with("/.")) p.remove_suffix(2);
  std::size_t slash = p.rfind('/');
  std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // A path such as "/" or ".." has no last name to show, so all of it is shown.
  if (last.empty() || last == "." || last == "..") return text::lossy(path.native());
  return text::lossy(last);
}

std::string printable(std::string_view value) {
  std::string out;
  std::size_t chars = 0, cut = std::string::npos;
  for (std::size_t i = 0; i < value.size();) {
    std::size_t start = i;
    auto c = text::next_code_point(value, i);
    // Remembers where the 240th character starts. A value of 240 characters stays whole; one of
    // 241 is cut back to 239 plus the ellipsis, again 240.
    if (chars == 239) cut = out.size();
    ++chars;
    if (!c) {
      out += "\xEF\xBF\xBD";
    } else if (text::is_control(*c)) {
      // A blank in place of a line break or escape keeps the value on one line.
      out.push_back(' ');
    } else {
      out.append(value.substr(start, i - start));
    }
  }
  if (chars > 240) {
    out.resize(cut);
    out += "\xE2\x80\xA6";
  }
  return out;
}

std::string read_bounded(const std::filesystem::path& path) {
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw Error::os(errno, fmt::format("open {}", path.string()));
  // One byte more than the limit: if it gets filled the file is too large, known without asking
  // its size or reading the rest.
  std::string out(kMaxBytes + 1, '\0');
  std::size_t got = 0;
  try {
    got = sys::read_full(fd.get(), out.data(), out.size());
  } catch (Error& e) {
    throw std::move(e).context(fmt::format("read {}", path.string()));
  }
  fd.reset();
  if (got > kMaxBytes) throw Error(fmt::format("{} is larger than 256 KiB; it is not a setup", file_name(path)));
  // Cuts the unused zero bytes, which would otherwise reach the parser.
  out.resize(got);
  return out;
}

Setup document_from_text(std::string_view bytes) {
  json::Located doc;
  try {
    doc = json::parse_located(bytes);
  } catch (const Error& e) {
    throw e.context("not a valid setup document");
  }
  // The reader gets pointers into doc, so doc must live until document returns. The rules of
  // validate are not applied here; parse adds them.
  return document(json::In(doc.value, &doc.loc, &doc.text));
}

Setup parse(std::string_view bytes) {
  // Refuses oversized text before the cost of parsing it. validate measures again, because compact
  // input grows when written in the pretty form.
  if (bytes.size() > kMaxBytes) throw Error(std::string(kTooLarge));
  Setup s = document_from_text(bytes);
  validate(s);
  return s;
}

Setup read_file(const std::filesystem::path& path) {
  // Stays outside the try because its errors already name the path.
  std::string bytes = read_bounded(path);
  try {
    return parse(bytes);
  } catch (const Error& e) {
    throw e.context(fmt::format("read setup {}", path.string()));
  }
}

Error read_failure(std::string_view name, const std::filesystem::path& path, const Error& error) {
  // Comes first since the other advice, saving again or deleting, would destroy a setup that an
  // updated program can read.
  if (const Error::Link* newer = error.link(NewerVersion::code)) {
    return Error(Category::unsupported,
                 fmt::format("Setup {} was saved by a newer Rudivedava ({}); update Rudivedava to use it", name,
                             newer->message));
  }
  std::string detail;
  // The file may be sound and only carry another name, so the first advice keeps its contents by
  // importing it under the name asked for. Quoting lets the command be pasted even when the path
  // contains blanks.
  if (error.has(misnamed_code)) {
    detail = fmt::format(
        "{}. Save it under this name with: rudivedava setup import {} --name {} --replace, or remove the "
        "copy with: rudivedava setup delete {}",
        error.text(), hint::shell_quote(path.string()), hint::shell_quote(name), hint::shell_quote(name));
  } else {
    detail = fmt::format(
        "{}. Save the camera again with: rudivedava --camera ID setup save {} --replace, or remove it with: "
        "rudivedava setup delete {}",
        error.text(), hint::shell_quote(name), hint::shell_quote(name));
  }
  return Error(Category::unavailable, fmt::format("Setup {} cannot be read: {}", name, detail));
}

}  // namespace rudivedava::setup
