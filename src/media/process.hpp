#pragma once
// Child processes of the media layer (ffmpeg, ffprobe, gst-launch): the
// shared spawn layer under the names media code uses.

#include "process/process.hpp"

namespace rudivedava::media {

using process::Child;
using process::Command;
using process::describe_status;
using process::ignore_sigpipe;
using process::spawn;
using process::Stdio;
using sys::Fd;
using sys::try_write_all;
using sys::write_all;

}  // namespace rudivedava::media
