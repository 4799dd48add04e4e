#pragma once
// The dataset section of the automation contract and its example requests.

#include "json/json.hpp"

namespace rudivedava::dataset {

json::Value schema_contract();
// Thirteen example session requests, one per dataset operation form.
json::Value rpc_examples();

}  // namespace rudivedava::dataset
