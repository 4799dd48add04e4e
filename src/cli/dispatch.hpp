#pragma once
// The commands that run in the calling process without a session, each to
// its subsystem, with its one result handed to the printer.

#include "cli/invocation.hpp"
#include "cli/rows.hpp"
#include "onvif/onvif.hpp"
#include "simulation/simulation.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::cli {

// The runs of their rows, each with the process's owner.
void run_version(const Invocation& cli, Prepared& p);
void run_doctor(const Invocation& cli, Prepared& p);
void run_simulate(const Invocation& cli, Prepared& p);
void run_scanners(const Invocation& cli, Prepared& p);
void run_native(const Invocation& cli, Prepared& p);
void run_ffmpeg(const Invocation& cli, Prepared& p);
void run_volumes(const Invocation& cli, Prepared& p);
void run_compatibility(const Invocation& cli, Prepared& p);
void run_onvif(const Invocation& cli, Prepared& p);
void run_destination(const Invocation& cli, Prepared& p);
void run_workflow(const Invocation& cli, Prepared& p);
void run_schema(const Invocation& cli, Prepared& p);
void run_hub(const Invocation& cli, Prepared& p);
void run_login(const Invocation& cli, Prepared& p);
void run_resources(const Invocation& cli, Prepared& p);
void run_storage(const Invocation& cli, Prepared& p);
void run_sessions(const Invocation& cli, Prepared& p);

// The records of `onvif discover` and `onvif resolve`.
json::Value onvif_device_json(const onvif::OnvifDevice& device);
json::Value onvif_stream_json(const onvif::OnvifStream& stream);

// The `volumes` records; a mount path that is not UTF-8 is refused.
json::Value volumes_json(const std::vector<volumes::Volume>& list);

// The virtual camera options of `simulate run`, addresses read from their
// dotted text. Throws a usage error for an address that is not IPv4.
simulation::RunOptions simulation_options(const SimulationCommand::RunOptions& options);

}  // namespace rudivedava::cli
