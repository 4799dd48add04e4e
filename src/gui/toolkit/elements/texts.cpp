/*
 * Words raw values for display: feature units and numbers, paths under the home folder, times
 * relative to today, and hints about missing tags; fade_level instead gives a strength from 0 to
 * 1. Nothing is kept between calls. The current time is passed in, while the home folder is read
 * from the environment and the time zone from the system. The tag hints run in a chain: the
 * filled-in fields become a context, the naming code lists what the template still lacks, and the
 * first entry is worded as a request.
 */
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "gui/toolkit/elements/kit.hpp"
#include <date/date.h>
#include <date/tz.h>

#include <sstream>

#include "gui/format/format.hpp"
#include "naming/naming.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::gui {

// Falls from 1 at the mark to 0 once the fade time has passed, on a cubic curve that drops fast
// and ends softly: halfway through, rest is 0.5 and the level 0.125. A key without a mark gives 0,
// and a mark later than now counts as just set.
float fade_level(const FadeMarks& marks, const std::string& key, Instant now) {
  auto it = marks.marks.find(key);
  if (it == marks.marks.end()) return 0;
  const double elapsed = now < it->second ? 0.0 : std::chrono::duration<double>(now - it->second).count();
  // The tiny lower bound keeps a zero fade time from dividing 0 by 0 at the very moment of the
  // mark.
  const double fade = std::max(std::chrono::duration<double>(marks.fade).count(), std::ldexp(1.0, -23));
  const double rest = 1 - std::min(elapsed / fade, 1.0);
  return static_cast<float>(rest * rest * rest);
}

std::string capitalize(std::string_view t) {
  if (t.empty()) return {};
  std::size_t i = 0;
  // Moves i past the first code point, so that the untouched rest of the text can be appended from
  // there.
  const auto first = utf8::next_code_point(t, i);
  if (!first) return std::string(t);
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, static_cast<UChar32>(*first));
  UChar upper[8];
  UErrorCode err = U_ZERO_ERROR;
  // Full case mapping: "ß" becomes "SS".
  const int32_t len = u_strToUpper(upper, 8, src, n, "", &err);
  if (U_FAILURE(err)) return std::string(t);
  char out[32];
  int32_t out_len = 0;
  u_strToUTF8(out, sizeof out, &out_len, upper, len, &err);
  if (U_FAILURE(err)) return std::string(t);
  return std::string(out, static_cast<std::size_t>(out_len)) + std::string(t.substr(i));
}

// The frame rate test looks at the feature's name, since the unit alone cannot tell: "Hz" on
// "AcquisitionFrameRate" reads "fps", on other features it stays "Hz".
std::optional<std::string> feature_unit(const genicam::FeatureInfo& feature) {
  if (!feature.unit) return std::nullopt;
  const std::string& u = *feature.unit;
  if (u == "us" || u == "usec") return "µs";
  if (u == "Hz" && feature.name.find("FrameRate") != std::string::npos) return "fps";
  return u;
}

std::string feature_number_text(double v) {
  if (v == 0) v = 0;  // negative zero reads as zero
  const double a = std::fabs(v);
  // Very large and very small values go to scientific form with one decimal: 0.00025 becomes
  // "2.5e-4" and 2e15 becomes "2e15", its ".0" dropped.
  if (a >= 1e15 || (v != 0 && a < 0.001)) {
    std::string s = fmt::format("{:.1e}", v);
    // fmt writes "1.5e+15" and "2.5e-04": the exponent without sign padding.
    const auto e = s.find('e');
    std::string mantissa = s.substr(0, e);
    int exponent = std::stoi(s.substr(e + 1));
    if (mantissa.ends_with(".0")) mantissa.resize(mantissa.size() - 2);
    return fmt::format("{}e{}", mantissa, exponent);
  }
  // The cast cannot overflow, as values from 1e15 up have already returned. The sign is put back
  // by hand because the grouping takes an unsigned number.
  if (a >= 10000 && std::floor(a) == a) return (v < 0 ? "-" : "") + format::thousands(static_cast<std::uint64_t>(a));
  return format::number(v);
}

// A home of "/" counts as none; otherwise every absolute path would be shown as lying under "~".
std::optional<std::filesystem::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  std::filesystem::path p(home);
  if (p.relative_path().empty()) return std::nullopt;  // only the root
  return p;
}

// Compares whole components, not characters, so with the home "/home/u" the path "/home/u/a.png"
// reads "~/a.png" while "/home/u2/a.png" stays in full. The home folder itself reads "~".
std::string home_relative_text(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home) {
  if (home && !home->empty()) {
    auto h = home->begin();
    auto p = path.begin();
    for (; h != home->end() && p != path.end(); ++h, ++p) {
      if (h->empty()) break;  // a trailing separator's empty component
      if (*h != *p) break;
    }
    // The home matched only if it was used up, or if just the empty component of its trailing
    // separator is left. A path that ends earlier leaves h on a real component and is shown in
    // full.
    if (h == home->end() || h->empty()) {
      std::filesystem::path rest;
      for (; p != path.end(); ++p)
        if (!p->empty()) rest /= *p;
      return rest.empty() ? "~" : "~/" + utf8::lossy(rest.native());
    }
  }
  return utf8::lossy(path.native());
}

std::string folder_label(const std::filesystem::path& path) { return home_relative_text(path, home_folder()); }

std::optional<std::string> relative_time_text(const std::optional<std::string>& text,
                                              std::chrono::system_clock::time_point now) {
  if (!text) return std::nullopt;
  date::sys_time<std::chrono::milliseconds> at;
  bool parsed = false;
  // RFC 3339: a "T" or space between date and time, "Z" or an offset.
  for (const char* form : {"%Y-%m-%dT%H:%M:%S%Ez", "%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%d %H:%M:%S%Ez", "%Y-%m-%d %H:%M:%SZ",
                           "%Y-%m-%dt%H:%M:%S%Ez", "%Y-%m-%dT%H:%M:%Sz"}) {
    // Each form gets a fresh stream, because a failed attempt leaves the old one in an error state
    // and partly read.
    std::istringstream in(*text);
    in >> date::parse(form, at);
    // The form must use up the whole text, so a time followed by anything else is refused.
    if (!in.fail() && in.peek() == std::char_traits<char>::eof()) {
      parsed = true;
      break;
    }
  }
  if (!parsed) return std::nullopt;
  const date::time_zone* zone = nullptr;
  try {
    zone = date::current_zone();
  } catch (const std::exception&) {
    // Without a usable system time zone the text is given in UTC rather than not at all.
    zone = date::locate_zone("UTC");
  }
  const auto local = zone->to_local(std::chrono::floor<std::chrono::seconds>(at));
  // Days are compared by the local calendar, not by hours passed: at 00:10, a time twenty minutes
  // earlier reads "yesterday at 23:50". Days before yesterday, and days still to come, get a date
  // without the time.
  const auto day = date::floor<date::days>(local);
  const auto today = date::floor<date::days>(zone->to_local(std::chrono::floor<std::chrono::seconds>(now)));
  const date::hh_mm_ss clock{std::chrono::floor<std::chrono::minutes>(local - day)};
  const std::string time = fmt::format("{:02}:{:02}", clock.hours().count(), clock.minutes().count());
  if (day == today) return "today at " + time;
  if (day == today - date::days(1)) return "yesterday at " + time;
  const date::year_month_day ymd{day};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("on {} {} {}", static_cast<unsigned>(ymd.day()), months[static_cast<unsigned>(ymd.month()) - 1],
                     static_cast<int>(ymd.year()));
}

namespace {

// Empty fields are left out, so a blank field looks to the naming code like a tag that was never
// given.
context::Context tag_context(const CaptureTags& t) {
  context::Context c;
  for (const auto& [key, value] : {std::pair{"note", &t.note}, {"station", &t.station}, {"label", &t.label},
                                   {"lot", &t.lot}, {"line", &t.line}, {"part", &t.part}})
    if (!value->empty()) c[key] = *value;
  return c;
}

}  // namespace

std::optional<std::string> first_missing_tag(std::string_view output_template, const CaptureTags& tags) {
  const auto missing = naming::missing_tags(output_template, tag_context(tags));
  if (missing.empty()) return std::nullopt;
  return missing.front();
}

std::optional<std::string> tag_field_help(std::string_view output_template, const CaptureTags& tags) {
  const auto key = first_missing_tag(output_template, tags);
  if (!key) return std::nullopt;
  std::string request;
  // These keys have a field to fill in; any other can only be given on the command line. The list
  // must match the keys in tag_context.
  if (*key == "note" || *key == "station" || *key == "label" || *key == "lot" || *key == "line" || *key == "part")
    request = fmt::format("Fill in {} in Capture tags", capitalize(*key));
  else
    request = fmt::format("Add the {} tag (--context {}=VALUE)", *key, *key);
  const auto slash = output_template.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? output_template : output_template.substr(slash + 1);
  // Only the part after the last slash names the file. In "{tag:lot}/{tag:part}" a missing lot is
  // said to choose the folder and a missing part the file name; a tag used in both places counts
  // for the file name.
  const bool in_name = last.find("{tag:" + *key + "}") != std::string_view::npos;
  return fmt::format("{} to choose {}", request, in_name ? "the file name" : "the folder");
}

}  // namespace rudivedava::gui
