#pragma once
// The commands that run in the calling process without a session, each to
// its subsystem, with its one result handed to the printer.

#include "cli/cli.hpp"
#include "onvif/onvif.hpp"
#include "simulation/simulation.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::cli {

// Runs the command when it is one of them, with the process's owner; false
// when it is not, with nothing done.
bool dispatch_host_command(const Invocation& cli, app::Services& services);

// The records of `onvif discover` and `onvif resolve`.
json::Value onvif_device_json(const onvif::OnvifDevice& device);
json::Value onvif_stream_json(const onvif::OnvifStream& stream);

// The `volumes` records; a mount path that is not UTF-8 is refused.
json::Value volumes_json(const std::vector<volumes::Volume>& list);

// The virtual camera options of `simulate run`, addresses read from their
// dotted text. Throws a usage error for an address that is not IPv4.
simulation::RunOptions simulation_options(const SimulationCommand::RunOptions& options);

}  // namespace rudivedava::cli
