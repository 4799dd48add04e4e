#pragma once
// The field tables of a saved setup's parts, for records that hold them.

#include "json/record.hpp"
#include "setup/setup.hpp"

namespace rudivedava::setup {

const json::Record<Bank>& record_of(const Bank*);
const json::Record<SetupValue>& record_of(const SetupValue*);
const json::Record<Skipped>& record_of(const Skipped*);
const json::Record<SavedAuto>& record_of(const SavedAuto*);
const json::Record<SavedCamera>& record_of(const SavedCamera*);
const json::Record<Setup>& record_of(const Setup*);

}  // namespace rudivedava::setup
