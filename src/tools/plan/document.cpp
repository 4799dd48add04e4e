/*
 * Reads, checks and writes plan files. Reading goes from bytes through the strict JSON reader to
 * read_document, which settles only the shape, and then to validate, which judges version, call
 * count and each step against the tool catalogue. Writing runs the same validate first, then looks
 * for credentials in the arguments, builds the whole text in memory and only then creates the
 * file. Each stage throws its first refusal, so later stages can rely on what earlier ones
 * established.
 */
#include "tools/plan/document.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "error/error.hpp"
#include "sys/fd.hpp"
#include "tools/catalogue.hpp"
#include "tools/plan/strict_json.hpp"
#include "tools/schema/schema.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::tools::plan {

namespace {

constexpr std::string_view kTooLarge = "Use a plan no larger than 256 KiB.";

Error invalid_type(const json::Value& found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", describe_value(found), expected));
}

// Narrows without wrapping: 4294967295 is accepted, while 4294967296 is refused instead of
// becoming 0. A negative integer gets the "invalid value" message and a value that is no integer
// the "invalid type" one.
std::uint32_t read_version(const json::Value& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) {
      throw Error(fmt::format("invalid value: integer `{}`, expected u32", n));
    }
    return static_cast<std::uint32_t>(n);
  }
  if (v.is_number_integer()) throw Error(fmt::format("invalid value: integer `{}`, expected u32", v.get<std::int64_t>()));
  throw invalid_type(v, "u32");
}

std::vector<ToolCall> read_call_list(const json::Value& v) {
  auto calls = read_calls(v);
  if (!calls) throw std::move(calls.error());
  return std::move(*calls);
}

PlanDocument read_document(const json::Value& v) {
  PlanDocument doc;
  if (v.is_object()) {
    // The flags are needed because PlanDocument starts with the current version and an empty list,
    // so a missing key could not be told from the document's contents afterwards.
    bool has_version = false, has_calls = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "version") {
        doc.version = read_version(it.value());
        has_version = true;
      } else if (it.key() == "calls") {
        doc.calls = read_call_list(it.value());
        has_calls = true;
      } else {
        throw Error(fmt::format("unknown field `{}`, expected `version` or `calls`", it.key()));
      }
    }
    if (!has_version) throw Error("missing field `version`");
    if (!has_calls) throw Error("missing field `calls`");
    return doc;
  }
  // The same document may come as a pair in fixed order, version then calls, as in [1, [...]].
  // Having no keys, it must have exactly two elements.
  if (v.is_array()) {
    if (v.size() != 2) throw Error(fmt::format("invalid length {}, expected struct PlanDocument with 2 elements", v.size()));
    doc.version = read_version(v[0]);
    doc.calls = read_call_list(v[1]);
    return doc;
  }
  throw invalid_type(v, "struct PlanDocument");
}

bool url_carries_credentials(const std::string& text) {
  const std::size_t sep = text.find("://");
  if (sep == std::string::npos) return false;
  const std::size_t from = sep + 3;
  // With no delimiter find_first_of gives npos, and min turns that into the end of the text.
  const std::size_t to = std::min(text.find_first_of("/?#", from), text.size());
  if (text.find('@', from) < to) return true;
  return redact::for_output_text(text) != text;
}

}  // namespace

std::size_t PlanDocument::validate() const {
  if (version != kPlanVersion) throw Error::usage(fmt::format("Use plan version {}.", kPlanVersion));
  if (calls.empty() || calls.size() > kMaxPlanCalls) {
    throw Error::usage(fmt::format("A plan must contain 1 to {} calls.", kMaxPlanCalls));
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Messages count steps from 1, so calls[0] is reported as step 1.
    const std::size_t step = i + 1;
    const ToolEntry* e = entry(calls[i].tool);
    // Must precede the kind and schema checks, which dereference the entry.
    if (e == nullptr) throw Error::usage(fmt::format("Step {} names an unknown tool; use tools list.", step));
    if (e->kind == ToolKind::read) {
      throw Error::usage(
          fmt::format("Step {} is an observation; plans contain control, capture or configure tools only.", step));
    }
    const auto checked = schema::check(e->name, calls[i].args, e->argument_schema());
    if (!checked.issues.empty()) throw Error::usage(fmt::format("Step {}: {}", step, checked.issues.front().message));
  }
  return calls.size();
}

PlanDocument parse(std::string_view bytes) {
  if (bytes.size() > kMaxPlanBytes) throw Error::usage(std::string(kTooLarge));
  // Stays outside the try so that the strict reader's error keeps its own context; validate below
  // is outside for the same reason. Only errors about the document's shape get the context added
  // here.
  const json::Value value = read_strict_json(bytes);
  PlanDocument doc;
  try {
    doc = read_document(value);
  } catch (Error& reading) {
    throw std::move(reading).context(Category::usage, "Read a plan object with version and calls.");
  }
  doc.validate();
  return doc;
}

std::string to_json(const PlanDocument& document) {
  document.validate();
  for (const auto& call : document.calls) {
    if (has_stream_credentials(call.args)) {
      throw Error::usage("This plan file contains stream credentials. Remove them before exporting the plan.");
    }
  }
  std::string out;
  json::Writer w(out, json::Layout::pretty);
  w.begin_object();
  w.field("version", static_cast<std::uint64_t>(document.version));
  w.key("calls").begin_array();
  for (const auto& call : document.calls) {
    w.begin_object();
    w.field("tool", call.tool);
    w.field_value("args", call.args);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  if (out.size() > kMaxPlanBytes) throw Error::usage(std::string(kTooLarge));
  return out;
}

void write(const std::filesystem::path& path, const PlanDocument& document) {
  // Built before the file is opened, so a plan that is refused leaves no file behind.
  std::string text = to_json(document);
  text += '\n';
  // O_EXCL lets the system check for an existing path and create the file in one step, so no other
  // process can slip a file in between.
  sys::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) throw Error::os(errno).context("Create a new plan file.");
  int err = 0;
  if (!sys::try_write_all(fd.get(), text.data(), text.size(), &err)) {
    // A short write can end without a system error; err is then still 0 and a plain message is
    // thrown instead.
    if (err != 0) throw Error::os(err);
    throw Error("failed to write whole buffer");
  }
  fd.close();
}

bool has_stream_credentials(const json::Value& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // The key alone decides, compared exactly and whatever its value: {"a":[{"password":null}]}
      // counts, a key "Password" does not, though its value is still searched.
      if (it.key() == "password" || it.key() == "secret") return true;
      if (has_stream_credentials(it.value())) return true;
    }
    return false;
  }
  if (value.is_array()) {
    for (const auto& element : value) {
      if (has_stream_credentials(element)) return true;
    }
    return false;
  }
  if (value.is_string()) return url_carries_credentials(value.get_ref<const std::string&>());
  return false;
}

}  // namespace rudivedava::tools::plan
