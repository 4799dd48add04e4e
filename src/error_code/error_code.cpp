/*
 * Reduces an error chain to one category word and its exit status. classify() tries the evidence
 * from most to least specific: classifying records, codes and categories, and finally phrases in
 * the lowercased text. The word picked there goes through of_word(), which adds the status, while
 * a classifying function supplies both itself. The two mapping functions between words and
 * statuses must be changed together.
 */
#include "error_code/error_code.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "dataset/command.hpp"
#include "engine/capture.hpp"
#include "hint/unicode.hpp"
#include "storage/policy.hpp"

namespace rudivedava::error_code {

namespace {

// The text must be written in lower case, because it is searched for in a lowercased message.
// Table order decides between several matches, not their position in the message.
struct WordRule {
  std::string_view text;
  std::string_view word;
};

// Texts of foreign libraries and systems that tell what went wrong. Our own
// failures carry codes or categories and are decided before this table.
constexpr std::array<WordRule, 31> kWordRules{{
    {"storage full", "storage_full"},
    {"no space left", "storage_full"},
    {"connection refused", "unavailable"},
    {"actively refused", "unavailable"},
    {"connection reset", "unavailable"},
    {"failed to lookup address", "unavailable"},
    {"cannot resolve", "unavailable"},
    {"name or service not known", "unavailable"},
    {"nodename nor servname", "unavailable"},
    {"temporary failure in name resolution", "unavailable"},
    {"no such host is known", "unavailable"},
    {"no route to host", "unavailable"},
    {"network is unreachable", "unavailable"},
    {"host is down", "unavailable"},
    {"is offline", "unavailable"},
    {"timed out", "timeout"},
    {"frame timeout", "timeout"},
    {"timeout waiting", "timeout"},
    {"deadline exceeded", "timeout"},
    {"unsupported", "unsupported"},
    {"not supported", "unsupported"},
    {"disabled", "unsupported"},
    {"not found", "unavailable"},
    {"is not mounted", "unavailable"},
    {"no camera", "unavailable"},
    {"not responding", "unavailable"},
    {"already connected", "unavailable"},
    {"controlled by another application", "unavailable"},
    {"camera access denied", "unavailable"},
    {"camera is in use by another application", "unavailable"},
    {"is locked by another process", "unavailable"},
}};

// FailureClass holds only a view, so the word passed here must outlive the result; the callers
// pass literals or entries of constant tables.
FailureClass of_word(std::string_view word) { return {word, status_of_word(word)}; }

}  // namespace

std::int32_t status_of_word(std::string_view word) {
  if (word == "usage") return 2;
  if (word == "unavailable") return 3;
  if (word == "timeout") return 4;
  if (word == "unsupported") return 5;
  if (word == "storage_full") return 6;
  return 1;  // operation_failed, auth_required, auth_rejected
}

// Not a full inverse of status_of_word: auth_required maps to 1, and 1 comes back as
// operation_failed.
std::string_view word_of_status(std::int32_t status) {
  switch (status) {
    case 2: return "usage";
    case 3: return "unavailable";
    case 4: return "timeout";
    case 5: return "unsupported";
    case 6: return "storage_full";
    default: return "operation_failed";
  }
}

std::string text_from(const Error& failure, const ErrorCode& code) {
  std::string out;
  bool found = false;
  for (const auto& l : failure.chain()) {
    // Once set, found stays set, so the causes below the match are added whether or not they carry
    // the code. With the code on the second link of "a: b: c" the result is "b: c"; with no match
    // it is empty.
    found = found || l.has(code);
    if (!found) continue;
    if (!out.empty()) out += ": ";
    out += l.message;
  }
  return out;
}

FailureClass classify(const Error& failure) {
  // Deciding records: the lowest rank first, the outermost of equal rank.
  std::vector<const Error::Link*> deciders;
  for (const auto& l : failure.chain()) {
    // Codes received by name from another process have a null pointer here and so never become
    // deciders.
    if (l.code != nullptr && l.code->classify != nullptr) deciders.push_back(&l);
  }
  // Stability matters: links were gathered outermost first, and equal ranks must keep that order.
  // Ranks 2, 0, 2 are asked as 0, then the outer 2, then the inner 2.
  std::stable_sort(deciders.begin(), deciders.end(),
                   [](const Error::Link* a, const Error::Link* b) { return a->code->rank < b->code->rank; });
  for (const Error::Link* l : deciders) {
    // A function that returns nothing passes the decision to the next decider, and after the last
    // one to the rules below.
    if (auto c = l->code->classify(l->record.get())) return *c;
  }
  // Tested before the category, so an invalid-input code deep in the chain wins over a category on
  // an outer link.
  if (failure.has(invalid_input_code) || failure.has(dataset::usage_code)) return of_word("usage");
  if (auto category = failure.category()) return of_word(category_word(*category));
  // A full store's category word does not cross to other processes and a
  // frame time-out has none; their codes do.
  if (failure.has(storage::full_code)) return of_word("storage_full");
  if (failure.has(engine::frame_wait_code)) return of_word("timeout");
  // The text covers the whole chain, so a phrase in any cause counts. "Camera not found:
  // connection timed out" becomes timeout with status 4, since "timed out" stands before "not
  // found" in the table.
  const std::string lowered = hint::lowercase(failure.text());
  for (const auto& rule : kWordRules) {
    if (lowered.find(rule.text) != std::string::npos) return of_word(rule.word);
  }
  return of_word("operation_failed");
}

}  // namespace rudivedava::error_code
