#include <fmt/format.h>

#include "assistant/run/state.hpp"
#include "cli/assistant/assistant.hpp"
#include "cli/members.hpp"
#include "match/match.hpp"

namespace rudivedava::cli::assistant {

namespace {

using members::member;
using members::text_of;

const json::Value* list_of(const json::Value& value, std::string_view key) {
  const json::Value* m = member(value, key);
  return m != nullptr && m->is_array() ? m : nullptr;
}

bool flag_of(const json::Value& value, std::string_view key) {
  const json::Value* m = member(value, key);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

std::string providers(const json::Value& result) {
  std::string out;
  if (!result.is_array()) return out;
  for (const auto& p : result) {
    const json::Value* credential = member(p, "credential");
    const std::optional<std::string> source = credential != nullptr ? text_of(*credential, "source") : std::nullopt;
    out += fmt::format("{}{}  {}  {}\n", flag_of(p, "selected") ? "* " : "  ", text_of(p, "id").value_or(""),
                       text_of(p, "model").value_or(""), source.value_or("Not configured"));
  }
  return out;
}

// The plan first, then what applying it did, and the model's words last.
std::string ask(const json::Value& result) {
  std::string out;
  if (const json::Value* steps = list_of(result, "steps")) {
    std::size_t n = 0;
    for (const auto& step : *steps) {
      out += fmt::format("{}. {} [{}]\n", ++n, text_of(step, "summary").value_or(""), text_of(step, "risk").value_or(""));
      if (const json::Value* issues = list_of(step, "issues")) {
        for (const auto& issue : *issues) out += "   " + text_of(issue, "message").value_or("") + "\n";
      }
    }
  }
  if (const json::Value* applied = member(result, "applied")) {
    const json::Value* completed = list_of(*applied, "completed");
    const std::size_t ran = completed != nullptr ? completed->size() : 0;
    out += fmt::format("Applied the plan: {} {} ran.\n", ran, ran == 1 ? "step" : "steps");
    if (completed != nullptr) {
      for (const auto& step : *completed) out += "   " + text_of(step, "summary").value_or("Completed step.") + "\n";
    }
  }
  if (auto text = text_of(result, "text"); text && !text->empty()) out += "Assistant: " + *text + "\n";
  return out;
}

// The outcome and what the task did come before the summary, which is the
// model's own account when the model ended the task.
std::string run(const json::Value& result) {
  std::string out = "Outcome: " + text_of(result, "outcome").value_or("") + "\n";
  out += account_lines(result);
  if (const json::Value* leftovers = list_of(result, "leftovers")) {
    for (const auto& l : *leftovers) out += "Still active: " + text_of(l, "summary").value_or("camera work") + "\n";
  }
  if (auto summary = text_of(result, "summary"); summary && !summary->empty()) out += "Summary: " + *summary + "\n";
  out += "Action log: " + text_of(result, "log").value_or("") + "\n";
  return out;
}

std::string runs(const json::Value& result) {
  std::string out;
  if (!result.is_array()) return out;
  for (const auto& r : result) {
    const std::string status = text_of(r, "outcome").value_or(flag_of(r, "active") ? "running" : "unfinished");
    out += fmt::format("{}  {}  {}\n", text_of(r, "run_id").value_or(""), status, text_of(r, "goal").value_or(""));
  }
  return out;
}

std::string log(const json::Value& result) {
  std::string out;
  if (!result.is_array()) return out;
  for (const auto& record : result) out += json::dump(record) + "\n";
  return out;
}

}  // namespace

std::string account_lines(const json::Value& result) {
  std::string out;
  if (const json::Value* steps = list_of(result, "steps")) {
    std::size_t n = 0;
    for (const auto& step : *steps) {
      out += fmt::format("{}. {}", ++n, text_of(step, "summary").value_or("Review this step."));
      if (auto outcome = text_of(step, "outcome")) {
        const auto note = text_of(step, "note");
        out += " [" + std::string(::rudivedava::assistant::run::step_outcome_text(*outcome)) +
               (note ? ": " + *note : std::string()) + "]";
      }
      out += "\n";
    }
  }
  if (auto looks = members::count_of(result, "observations")) {
    out += fmt::format("Looked at the session {} {}.\n", *looks, *looks == 1 ? "time" : "times");
  }
  if (auto saved = members::count_of(result, "files_saved")) {
    out += *saved == 0 ? std::string("Saved no files.\n")
                       : fmt::format("Saved {} {}:\n", *saved, *saved == 1 ? "file" : "files");
    if (const json::Value* files = list_of(result, "files")) {
      for (const auto& file : *files) {
        if (file.is_string()) out += "   " + file.get<std::string>() + "\n";
      }
    }
  }
  return out;
}

std::string human(const AssistantCommand& command, const json::Value& result) {
  using A = AssistantCommand;
  // use, key and test say what they did.
  const auto said = [&] {
    if (auto message = text_of(result, "message")) return *message + "\n";
    if (auto text = text_of(result, "text")) return *text + "\n";
    return std::string("Done.\n");
  };
  return match::match(
      command.value, [&](const A::Providers&) { return providers(result); },
      [&](const match::OneOf<A::Use, A::Key, A::Test> auto&) { return said(); },
      [&](const A::Ask&) { return ask(result); }, [&](const A::Run&) { return run(result); },
      [&](const A::Runs&) { return runs(result); }, [&](const A::Log&) { return log(result); });
}

}  // namespace rudivedava::cli::assistant
