#pragma once
// The engine's side of dataset/memory.hpp.

#include <memory>

#include "dataset/memory.hpp"

namespace rudivedava::dataset::db {

// A new in-memory database with the options; extensions are neither
// installed nor loaded on their own. Throws Error with the engine's message.
std::unique_ptr<memory::Database> open_memory(const memory::Options& options);

}  // namespace rudivedava::dataset::db
