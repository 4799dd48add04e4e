#pragma once
// The `hubs` section of the automation contract: the hub camera selector,
// where hub secrets come from, what each hub kind needs and offers, the
// shape of each `hub` result and what the exit statuses mean for hub work.

#include "json/json.hpp"

namespace rudivedava::hubs {

// A constant document: reads no file, environment or hub.
json::Value schema_contract();

}  // namespace rudivedava::hubs
