// The SOAP side of the virtual ONVIF device: one request body in, one
// envelope out, every answer built from the device's fixed description.

#include <pugixml.hpp>

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "onvif/onvif.hpp"
#include "simulation/server/onvif/service.hpp"

namespace rudivedava::simulation::server::onvif {

namespace {

constexpr std::string_view kSoap = "http://www.w3.org/2003/05/soap-envelope";
constexpr std::string_view kDevice = "http://www.onvif.org/ver10/device/wsdl";
constexpr std::string_view kMedia = "http://www.onvif.org/ver10/media/wsdl";
constexpr std::string_view kSchema = "http://www.onvif.org/ver10/schema";
constexpr std::string_view kErrors = "http://www.onvif.org/ver10/error";

struct Fault {
  const char* code;
  std::vector<const char*> subcodes;
  const char* reason;
};
const Fault kMalformed{"s:Sender", {"ter:WellFormed"}, "malformed SOAP request"};
const Fault kUnknownOperation{"s:Receiver", {"ter:ActionNotSupported"}, "operation is not implemented by the test camera"};
const Fault kNoConfig{"s:Sender", {"ter:InvalidArgVal", "ter:NoConfig"}, "unknown configuration token"};
const Fault kNoProfile{"s:Sender", {"ter:InvalidArgVal", "ter:NoProfile"}, "unknown profile token"};
const Fault kStreamSetup{"s:Sender", {"ter:InvalidArgVal", "ter:InvalidStreamSetup"},
                         "the test camera streams RTP unicast over UDP or RTSP"};

std::string envelope(std::string_view body) {
  return fmt::format(
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"{}\" xmlns:tds=\"{}\" xmlns:trt=\"{}\" xmlns:tt=\"{}\" "
      "xmlns:ter=\"{}\"><s:Body>{}</s:Body></s:Envelope>",
      kSoap, kDevice, kMedia, kSchema, kErrors, body);
}

SoapReply fault(const Fault& f) {
  std::string subcodes, closing;
  for (const char* s : f.subcodes) {
    subcodes += fmt::format("<s:Subcode><s:Value>{}</s:Value>", s);
    closing += "</s:Subcode>";
  }
  return {500, envelope(fmt::format("<s:Fault><s:Code><s:Value>{}</s:Value>{}{}</s:Code><s:Reason><s:Text "
                                    "xml:lang=\"en\">{}</s:Text></s:Reason></s:Fault>",
                                    f.code, subcodes, closing, f.reason))};
}

std::string_view local(const char* name) {
  std::string_view n(name);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The namespace of an element, from the declarations in scope.
std::optional<std::string> namespace_of(pugi::xml_node e) {
  std::string_view n(e.name());
  auto colon = n.find(':');
  std::string attr = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(n.substr(0, colon));
  for (pugi::xml_node at = e; at; at = at.parent()) {
    if (auto a = at.attribute(attr.c_str())) return std::string(a.value());
  }
  return std::nullopt;
}

pugi::xml_node first_named(pugi::xml_node root, std::string_view name) {
  return root.find_node([&](pugi::xml_node n) { return n.type() == pugi::node_element && local(n.name()) == name; });
}

// The text of the first descendant of that name; absent when there is none
// or its first child is not text.
std::optional<std::string> token(pugi::xml_node op, std::string_view name) {
  auto n = first_named(op, name);
  if (!n) return std::nullopt;
  auto first = n.first_child();
  if (!first || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)) return std::nullopt;
  return std::string(first.value());
}

std::string e(std::string_view text) { return rudivedava::onvif::escape_xml(text); }

std::uint16_t url_port(std::string_view url, std::uint16_t fallback) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return fallback;
  auto authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find('/'));
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return fallback;
  auto digits = authority.substr(colon + 1);
  if (digits.size() > 1 && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 5) return fallback;
  unsigned v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v > 65535 ? fallback : static_cast<std::uint16_t>(v);
}

std::string device_capabilities() {
  return "<tds:Capabilities><tds:Network IPFilter=\"false\" ZeroConfiguration=\"false\" IPVersion6=\"false\" "
         "DynDNS=\"false\"/><tds:Security UsernameToken=\"false\" HttpDigest=\"false\"/><tds:System "
         "DiscoveryResolve=\"true\" DiscoveryBye=\"true\" RemoteDiscovery=\"false\" SystemBackup=\"false\" "
         "SystemLogging=\"false\" FirmwareUpgrade=\"false\"/></tds:Capabilities>";
}

std::string media_capabilities() {
  return "<trt:Capabilities SnapshotUri=\"true\"><trt:ProfileCapabilities MaximumNumberOfProfiles=\"1\"/>"
         "<trt:StreamingCapabilities RTPMulticast=\"false\" RTP_TCP=\"true\" RTP_RTSP_TCP=\"true\"/></trt:Capabilities>";
}

std::string source_content(const Service& s) {
  return fmt::format("<tt:Name>Replay source</tt:Name><tt:UseCount>1</tt:UseCount><tt:SourceToken>source0</tt:SourceToken>"
                     "<tt:Bounds x=\"0\" y=\"0\" width=\"{}\" height=\"{}\"/>",
                     s.width, s.height);
}

std::string encoder_content(const Service& s) {
  return fmt::format(
      "<tt:Name>H264 test stream</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>H264</tt:Encoding>"
      "<tt:Resolution><tt:Width>{}</tt:Width><tt:Height>{}</tt:Height></tt:Resolution><tt:Quality>5</tt:Quality>"
      "<tt:RateControl><tt:FrameRateLimit>{}</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval>"
      "<tt:BitrateLimit>{}</tt:BitrateLimit></tt:RateControl><tt:H264><tt:GovLength>{}</tt:GovLength>"
      "<tt:H264Profile>Baseline</tt:H264Profile></tt:H264><tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type>"
      "<tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port><tt:TTL>1</tt:TTL>"
      "<tt:AutoStart>false</tt:AutoStart></tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout>",
      s.width, s.height, s.fps, s.bitrate_kbps, s.fps);
}

std::string profile_content(const Service& s) {
  return fmt::format("<tt:Name>{}</tt:Name><tt:VideoSourceConfiguration token=\"sourceconfig0\">{}"
                     "</tt:VideoSourceConfiguration><tt:VideoEncoderConfiguration token=\"encoder0\">{}"
                     "</tt:VideoEncoderConfiguration>",
                     e(s.name), source_content(s), encoder_content(s));
}

std::string media_uri(std::string_view uri) {
  return fmt::format("<trt:MediaUri><tt:Uri>{}</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>"
                     "<tt:InvalidAfterReboot>false</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout></trt:MediaUri>",
                     e(uri));
}

std::string wrap(std::string_view tag, std::string_view content) { return fmt::format("<{0}>{1}</{0}>", tag, content); }

std::optional<std::string> answer(const Service& s, std::string_view op, bool media, pugi::xml_node element) {
  if (op == "GetDeviceInformation") {
    return wrap("tds:GetDeviceInformationResponse",
                fmt::format("<tds:Manufacturer>Rudivedava</tds:Manufacturer><tds:Model>Virtual test camera</tds:Model>"
                            "<tds:FirmwareVersion>0.5.0</tds:FirmwareVersion><tds:SerialNumber>{}</tds:SerialNumber>"
                            "<tds:HardwareId>simulation</tds:HardwareId>",
                            s.uuid));
  }
  if (op == "GetCapabilities") {
    return wrap(
        "tds:GetCapabilitiesResponse",
        fmt::format(
            "<tds:Capabilities><tt:Device><tt:XAddr>{}</tt:XAddr><tt:Network><tt:IPFilter>false</tt:IPFilter>"
            "<tt:ZeroConfiguration>false</tt:ZeroConfiguration><tt:IPVersion6>false</tt:IPVersion6><tt:DynDNS>false"
            "</tt:DynDNS></tt:Network><tt:System><tt:DiscoveryResolve>true</tt:DiscoveryResolve><tt:DiscoveryBye>true"
            "</tt:DiscoveryBye><tt:RemoteDiscovery>false</tt:RemoteDiscovery><tt:SystemBackup>false</tt:SystemBackup>"
            "<tt:SystemLogging>false</tt:SystemLogging><tt:FirmwareUpgrade>false</tt:FirmwareUpgrade>"
            "<tt:SupportedVersions><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tt:SupportedVersions></tt:System>"
            "<tt:Security><tt:TLS1.1>false</tt:TLS1.1><tt:TLS1.2>false</tt:TLS1.2><tt:OnboardKeyGeneration>false"
            "</tt:OnboardKeyGeneration><tt:AccessPolicyConfig>false</tt:AccessPolicyConfig><tt:X.509Token>false"
            "</tt:X.509Token><tt:SAMLToken>false</tt:SAMLToken><tt:KerberosToken>false</tt:KerberosToken>"
            "<tt:RELToken>false</tt:RELToken></tt:Security></tt:Device><tt:Media><tt:XAddr>{}</tt:XAddr>"
            "<tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast><tt:RTP_TCP>true</tt:RTP_TCP>"
            "<tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media></tds:Capabilities>",
            e(s.device_url), e(s.media_url)));
  }
  if (op == "GetServices") {
    bool include = token(element, "IncludeCapability") == "true";
    auto service = [&](std::string_view ns, std::string_view url, const std::string& caps) {
      return fmt::format("<tds:Service><tds:Namespace>{}</tds:Namespace><tds:XAddr>{}</tds:XAddr>{}<tds:Version>"
                         "<tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tds:Version></tds:Service>",
                         ns, e(url), include ? "<tds:Capabilities>" + caps + "</tds:Capabilities>" : "");
    };
    return wrap("tds:GetServicesResponse",
                service(kDevice, s.device_url, device_capabilities()) + service(kMedia, s.media_url, media_capabilities()));
  }
  if (op == "GetServiceCapabilities") {
    return media ? wrap("trt:GetServiceCapabilitiesResponse", media_capabilities())
                 : wrap("tds:GetServiceCapabilitiesResponse", device_capabilities());
  }
  if (op == "GetScopes") {
    std::string items;
    for (const auto& scope : s.scopes) {
      items += fmt::format("<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef><tt:ScopeItem>{}</tt:ScopeItem></tds:Scopes>", e(scope));
    }
    return wrap("tds:GetScopesResponse", items);
  }
  if (op == "GetSystemDateAndTime") {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm t{};
    gmtime_r(&now, &t);
    return wrap("tds:GetSystemDateAndTimeResponse",
                fmt::format("<tds:SystemDateAndTime><tt:DateTimeType>Manual</tt:DateTimeType><tt:DaylightSavings>false"
                            "</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone><tt:UTCDateTime><tt:Time>"
                            "<tt:Hour>{}</tt:Hour><tt:Minute>{}</tt:Minute><tt:Second>{}</tt:Second></tt:Time><tt:Date>"
                            "<tt:Year>{}</tt:Year><tt:Month>{}</tt:Month><tt:Day>{}</tt:Day></tt:Date></tt:UTCDateTime>"
                            "</tds:SystemDateAndTime>",
                            t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday));
  }
  if (op == "GetHostname") {
    return wrap("tds:GetHostnameResponse", fmt::format("<tds:HostnameInformation><tt:FromDHCP>false</tt:FromDHCP><tt:Name>"
                                                       "{}</tt:Name></tds:HostnameInformation>",
                                                       e(s.name)));
  }
  if (op == "GetNetworkInterfaces") {
    return wrap("tds:GetNetworkInterfacesResponse",
                fmt::format("<tds:NetworkInterfaces token=\"simulation\"><tt:Enabled>true</tt:Enabled><tt:Info><tt:Name>"
                            "simulation</tt:Name><tt:HwAddress>02:00:00:00:00:01</tt:HwAddress><tt:MTU>1500</tt:MTU>"
                            "</tt:Info><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config><tt:Manual><tt:Address>{}"
                            "</tt:Address><tt:PrefixLength>24</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP>"
                            "</tt:Config></tt:IPv4></tds:NetworkInterfaces>",
                            s.address.text()));
  }
  if (op == "GetNetworkProtocols") {
    return wrap("tds:GetNetworkProtocolsResponse",
                fmt::format("<tds:NetworkProtocols><tt:Name>HTTP</tt:Name><tt:Enabled>true</tt:Enabled><tt:Port>{}"
                            "</tt:Port></tds:NetworkProtocols><tds:NetworkProtocols><tt:Name>RTSP</tt:Name><tt:Enabled>"
                            "true</tt:Enabled><tt:Port>{}</tt:Port></tds:NetworkProtocols>",
                            url_port(s.device_url, 80), url_port(s.stream_url, 554)));
  }
  if (op == "GetNetworkDefaultGateway") return wrap("tds:GetNetworkDefaultGatewayResponse", "<tds:NetworkGateway/>");
  if (op == "GetNTP") return wrap("tds:GetNTPResponse", "<tds:NTPInformation><tt:FromDHCP>false</tt:FromDHCP></tds:NTPInformation>");
  if (op == "GetDNS") return wrap("tds:GetDNSResponse", "<tds:DNSInformation><tt:FromDHCP>false</tt:FromDHCP></tds:DNSInformation>");
  if (op == "GetDiscoveryMode") return wrap("tds:GetDiscoveryModeResponse", "<tds:DiscoveryMode>Discoverable</tds:DiscoveryMode>");

  if (op == "GetProfiles") return wrap("trt:GetProfilesResponse", "<trt:Profiles token=\"main\" fixed=\"true\">" + profile_content(s) + "</trt:Profiles>");
  if (op == "GetProfile") return wrap("trt:GetProfileResponse", "<trt:Profile token=\"main\" fixed=\"true\">" + profile_content(s) + "</trt:Profile>");
  if (op == "GetVideoSources") {
    return wrap("trt:GetVideoSourcesResponse",
                fmt::format("<trt:VideoSources token=\"source0\"><tt:Framerate>{}</tt:Framerate><tt:Resolution><tt:Width>{}"
                            "</tt:Width><tt:Height>{}</tt:Height></tt:Resolution></trt:VideoSources>",
                            s.fps, s.width, s.height));
  }
  auto configs = [&](const char* response, const char* element, const char* token, const std::string& content) {
    return wrap(response, fmt::format("<{0} token=\"{1}\">{2}</{0}>", element, token, content));
  };
  if (op == "GetVideoSourceConfigurations") return configs("trt:GetVideoSourceConfigurationsResponse", "trt:Configurations", "sourceconfig0", source_content(s));
  if (op == "GetVideoSourceConfiguration") return configs("trt:GetVideoSourceConfigurationResponse", "trt:Configuration", "sourceconfig0", source_content(s));
  if (op == "GetCompatibleVideoSourceConfigurations") return configs("trt:GetCompatibleVideoSourceConfigurationsResponse", "trt:Configurations", "sourceconfig0", source_content(s));
  if (op == "GetVideoEncoderConfigurations") return configs("trt:GetVideoEncoderConfigurationsResponse", "trt:Configurations", "encoder0", encoder_content(s));
  if (op == "GetVideoEncoderConfiguration") return configs("trt:GetVideoEncoderConfigurationResponse", "trt:Configuration", "encoder0", encoder_content(s));
  if (op == "GetCompatibleVideoEncoderConfigurations") return configs("trt:GetCompatibleVideoEncoderConfigurationsResponse", "trt:Configurations", "encoder0", encoder_content(s));
  if (op == "GetVideoSourceConfigurationOptions") {
    return wrap("trt:GetVideoSourceConfigurationOptionsResponse",
                fmt::format("<trt:Options><tt:BoundsRange><tt:XRange><tt:Min>0</tt:Min><tt:Max>0</tt:Max></tt:XRange>"
                            "<tt:YRange><tt:Min>0</tt:Min><tt:Max>0</tt:Max></tt:YRange><tt:WidthRange><tt:Min>{0}</tt:Min>"
                            "<tt:Max>{0}</tt:Max></tt:WidthRange><tt:HeightRange><tt:Min>{1}</tt:Min><tt:Max>{1}</tt:Max>"
                            "</tt:HeightRange></tt:BoundsRange><tt:VideoSourceTokensAvailable>source0"
                            "</tt:VideoSourceTokensAvailable></trt:Options>",
                            s.width, s.height));
  }
  if (op == "GetVideoEncoderConfigurationOptions") {
    return wrap("trt:GetVideoEncoderConfigurationOptionsResponse",
                fmt::format("<trt:Options><tt:QualityRange><tt:Min>1</tt:Min><tt:Max>10</tt:Max></tt:QualityRange><tt:H264>"
                            "<tt:ResolutionsAvailable><tt:Width>{0}</tt:Width><tt:Height>{1}</tt:Height>"
                            "</tt:ResolutionsAvailable><tt:GovLengthRange><tt:Min>{2}</tt:Min><tt:Max>{2}</tt:Max>"
                            "</tt:GovLengthRange><tt:FrameRateRange><tt:Min>{2}</tt:Min><tt:Max>{2}</tt:Max>"
                            "</tt:FrameRateRange><tt:EncodingIntervalRange><tt:Min>1</tt:Min><tt:Max>1</tt:Max>"
                            "</tt:EncodingIntervalRange><tt:H264ProfilesSupported>Baseline</tt:H264ProfilesSupported>"
                            "</tt:H264></trt:Options>",
                            s.width, s.height, s.fps));
  }
  if (op == "GetGuaranteedNumberOfVideoEncoderInstances") {
    return wrap("trt:GetGuaranteedNumberOfVideoEncoderInstancesResponse", "<trt:TotalNumber>1</trt:TotalNumber><trt:H264>1</trt:H264>");
  }
  if (op == "GetStreamUri") {
    auto stream = token(element, "Stream");
    auto protocol = token(element, "Protocol");
    if ((stream && *stream != "RTP-Unicast") || (protocol && *protocol == "HTTP")) return std::nullopt;
    return wrap("trt:GetStreamUriResponse", media_uri(s.stream_url));
  }
  if (op == "GetSnapshotUri") return wrap("trt:GetSnapshotUriResponse", media_uri(s.snapshot_url));
  if (op == "GetAudioSources") return std::string("<trt:GetAudioSourcesResponse/>");
  return "";
}

}  // namespace

SoapReply handle_soap(const Service& s, std::string_view body) {
  pugi::xml_document doc;
  auto parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_doctype);
  if (!parsed) return fault(kMalformed);
  for (auto n : doc.children()) {
    if (n.type() == pugi::node_doctype) return fault(kMalformed);
  }
  auto soap_body = first_named(doc, "Body");
  if (!soap_body) return fault(kMalformed);
  pugi::xml_node op;
  for (auto c : soap_body.children()) {
    if (c.type() == pugi::node_element) {
      op = c;
      break;
    }
  }
  if (!op) return fault(kMalformed);
  auto ns = namespace_of(op);
  if (!ns || (*ns != kDevice && *ns != kMedia)) return fault(kUnknownOperation);
  if (auto profile = token(op, "ProfileToken"); profile && *profile != "main") return fault(kNoProfile);
  if (auto config = token(op, "ConfigurationToken"); config && *config != "encoder0" && *config != "sourceconfig0") {
    return fault(kNoConfig);
  }
  try {
    auto r = answer(s, local(op.name()), *ns == kMedia, op);
    if (!r) return fault(kStreamSetup);
    if (r->empty()) return fault(kUnknownOperation);
    return {200, envelope(*r)};
  } catch (const std::exception&) {
    return fault(kUnknownOperation);
  }
}

}  // namespace rudivedava::simulation::server::onvif
