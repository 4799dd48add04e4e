#pragma once
// Discovery results for people: one aligned table of cameras or ONVIF
// devices, or a short message with next steps when nothing was found.

#include <string>
#include <vector>

#include "json/json.hpp"

namespace rudivedava::cli::human {

// Which discovery produced the records.
enum class SourceKind : int { cameras = 0, host_cameras = 1, scanners = 2, onvif = 3 };

// The table (or the empty-state lines) for the "devices" array of a result.
std::string devices_text(const json::Value& devices, SourceKind kind);

// Fixed-width columns as wide as their widest cell, two blanks apart; the
// last column is not filled out. Widths count Unicode scalar values.
std::string table_text(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

// A camera record's transport as people name it ("GigE", "USB3",
// "Simulator", "Scanner"; media sources as "Webcam", "Screen", "Hub" or
// "Media"); a word this program does not know is shown as it is.
std::string transport_label(const json::Value& device);

// A host camera that records the screen rather than a webcam.
bool is_screen_capture(const json::Value& device);

}  // namespace rudivedava::cli::human
