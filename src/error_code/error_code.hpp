#pragma once
// The one classifier of failures: the category word and exit status that a
// failure's chain of causes ends with. The command line reports it
// (`cli::error_code`), and tool issues take their code from it, so a failed
// operation reaches a script or a model with the same word either way.
//
// Rules, first match wins:
//   1. a record on any link whose code names a classifying function (see
//      ErrorCode), the lowest rank first; the ranks in use are 0 a model
//      provider's refusal, 1 an assistant task, 2 a refused tool plan and
//      3 a tool action awaiting confirmation;
//   2. our own invalid-input codes anywhere in the chain: usage;
//   3. the first category along the chain;
//   4. the codes of a full store (storage_full) and of a frame that did not
//      come (timeout), which cross processes where categories may not;
//   5. the words of foreign libraries and systems in the whole text;
//   6. operation_failed.

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace rudivedava::error_code {

// Input the user got wrong, told in one sentence: anywhere in a chain it
// makes the failure a usage error.
inline constexpr ErrorCode invalid_input_code{"cli.invalid_input"};

// The class of a failure; never fails.
FailureClass classify(const Error& failure);

// The exit status of a category word: usage 2, unavailable 3, timeout 4,
// unsupported 5, storage_full 6, every other word 1.
std::int32_t status_of_word(std::string_view word);

// The text of a typed failure: the message of the first link carrying
// `code` and of every cause below it, joined with ": ".
std::string text_from(const Error& failure, const ErrorCode& code);

// The category word of an exit status, operation_failed for any status
// without one of its own.
std::string_view word_of_status(std::int32_t status);

}  // namespace rudivedava::error_code
