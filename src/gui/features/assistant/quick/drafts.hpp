#pragma once
// What a person does to the fields of the plan's step cards before the plan
// runs: the typed texts, the errors of texts that were not accepted, the
// secrets typed into secure fields, which fields were edited or visited,
// the field being edited, and fields whose edited value a later plan of the
// assistant changed. Every typed text is checked against its catalogue
// field and written into the step's arguments as an edit of the plan.
//
// Secrets never enter the plan: they live here and leave only as copies in
// an immutable snapshot that checks, requests and runs hold.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent_plan/plan.hpp"
#include "json/json.hpp"
#include "sys/secret.hpp"
#include "sys/shared_secret.hpp"
#include "tools/call.hpp"
#include "tools/catalogue.hpp"
#include "tools/exec/secret_source.hpp"

namespace rudivedava::gui::features::assistant::drafts {

// A step field: the step and the field key ("fps", "tags.0.key",
// "region.x"). Ordered by step, then the key byte by byte.
using FieldRef = std::pair<tools::StepId, std::string>;

// The typed secrets of one moment, shared read-only by checks and workers.
// Its copies are wiped when the last holder lets it go.
class Secrets final : public tools::exec::SecretSource {
 public:
  explicit Secrets(std::map<FieldRef, sys::SecretBuffer> secrets) : secrets_(std::move(secrets)) {}
  // A fresh copy of the secret typed for exactly this step and key.
  std::optional<std::string> secret(tools::StepId step, std::string_view field) override;
  std::size_t size() const { return secrets_.size(); }

 private:
  const std::map<FieldRef, sys::SecretBuffer> secrets_;
};

// The longest secret a secure field keeps, in bytes.
inline constexpr std::size_t kMaxSecretBytes = 4096;

struct Drafts {
  std::optional<FieldRef> current;
  std::map<FieldRef, std::string> texts;
  std::map<FieldRef, std::string> errors;
  std::map<FieldRef, sys::SharedSecret> secrets;  // their fields are handed shares
  std::set<FieldRef> edited;
  std::set<FieldRef> visited;
  std::map<FieldRef, std::string> changed;  // → the field's label

  // Checks the typed text against the field and edits the plan with it.
  // An error text only when nothing was applied; a text applied but not
  // accepted leaves its error in `errors` and returns none.
  std::optional<std::string> edit(rudivedava::assistant::agent::Plan& plan, tools::StepId step, std::string_view key,
                                  std::string_view text);
  // What a text field shows.
  std::string field_text(tools::StepId step, std::string_view key, const json::Value& arguments) const;
  // The step's typed secrets and its errors keyed "secret" or "password".
  void forget_secrets(tools::StepId step);
  // Follows a plan whose steps were replaced, removed or proposed again.
  void follow_plan(const std::vector<rudivedava::assistant::agent::PlanStep>& before,
                   const std::vector<rudivedava::assistant::agent::PlanStep>& after);
  // Copies of the typed secrets whose fields carry no error.
  std::shared_ptr<Secrets> snapshot() const;
  // Everything, for a new conversation.
  void clear();
};

// The value at a dotted field key of the arguments; null where the path
// leads nowhere.
json::Value value_at(const json::Value& arguments, std::string_view key);

// The member of an object, null for anything else or a missing member.
const json::Value& member(const json::Value& object, std::string_view name);
// The catalogue field of a tool by its key, or null.
const tools::FieldSpec* field_of(std::string_view tool, std::string_view key);
// A field kind's place among the catalogue's kinds (0 camera … 17 region).
std::size_t kind_of(const tools::FieldSpec& field);

// A key segment that counts as a row number: optional "+", then digits
// that fit in 64 bits.
std::optional<std::uint64_t> row_number(std::string_view segment);

}  // namespace rudivedava::gui::features::assistant::drafts
