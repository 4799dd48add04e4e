#pragma once
// The field tables of a saved setup's parts and of the store's listing,
// for records that hold them.

#include "json/record.hpp"
#include "setup/setup.hpp"
#include "setup/store.hpp"

namespace rudivedava::setup {

const json::Record<Bank>& record_of(const Bank*);
const json::Record<SetupValue>& record_of(const SetupValue*);
const json::Record<Skipped>& record_of(const Skipped*);
const json::Record<SavedAuto>& record_of(const SavedAuto*);
const json::Record<SavedCamera>& record_of(const SavedCamera*);
const json::Record<Setup>& record_of(const Setup*);
// A setup file as the store lists it.
json::WordSet words_of(SummaryStatus);
const json::Record<Summary>& record_of(const Summary*);

}  // namespace rudivedava::setup
