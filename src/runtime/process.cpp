/*
 * Builds the process owner's two parts in declaration order, settings before threads, with the
 * settings probed or taken from fixed inputs.
 */
#include "runtime/process.hpp"

namespace rudivedava::runtime {

Process::Process(std::chrono::milliseconds stop_bound) : settings_(Settings::probe()), threads_(stop_bound) {}

Process::Process(efficiency::HostFacts host, std::optional<efficiency::Mode> environment,
                 std::chrono::milliseconds stop_bound)
    : settings_(std::move(host), environment), threads_(stop_bound) {}

}  // namespace rudivedava::runtime
