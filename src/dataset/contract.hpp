#pragma once
// The dataset section of the automation contract.

#include "json/json.hpp"

namespace rudivedava::dataset {

json::Value schema_contract();

}  // namespace rudivedava::dataset
