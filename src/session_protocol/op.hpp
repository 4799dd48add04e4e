#pragma once
// An operation of the session vocabulary by its row: its index among the
// vocabulary's records (session_protocol/command.hpp holds them, and
// op_of<T> names the row of each) and the word it goes by on the wire. It
// stands apart from the vocabulary so that a record naming an operation
// (the activity record) carries it without the vocabulary's fields.

#include <cstdint>
#include <string_view>

#include "json/record.hpp"

namespace rudivedava::session {

// An operation: its index in the vocabulary.
enum class Op : std::uint8_t {};

// "discover" ... "dataset_set_auto".
std::string_view op_word(Op op);
// Every operation's word, in the vocabulary's order: a record's member that
// holds an operation is written and read as its word.
json::WordSet words_of(Op);

}  // namespace rudivedava::session
