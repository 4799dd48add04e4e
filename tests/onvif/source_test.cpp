// ONVIF selectors, sign-in keys, XML escaping and discovery answers.
#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "onvif/onvif.hpp"

using namespace rudivedava;
using namespace rudivedava::onvif;
using rdv_fixtures::error_of;

namespace {
const std::string kForms =
    "ONVIF source must be onvif:http://HOST[:PORT]/PATH, onvif:https://HOST[:PORT]/PATH or "
    "onvif://HOST[:PORT][/PATH]";
const std::string kHostPort = "ONVIF source needs a host and an optional port of 1 to 65535";
}  // namespace

TEST(OnvifSource, ParsesBothFormsAndRefusesFaults) {
  struct Case {
    const char* selector;
    const char* url;  // or the error
  } cases[] = {
      {"onvif:http://192.0.2.7/onvif/device_service", "http://192.0.2.7:80/onvif/device_service"},
      {"ONVIF:HTTP://Cam.Local:8080/x?y=1#frag", "http://Cam.Local:8080/x?y=1"},
      {"onvif://192.0.2.7", "http://192.0.2.7:80/onvif/device_service"},
      {"onvif://192.0.2.7:8000/", "http://192.0.2.7:8000/"},
      {"onvif:https://[FE80::1]/svc", "https://[FE80::1]:443/svc"},
      {"onvif:http://192.0.2.7", "http://192.0.2.7:80/"},
      {"onvif:ftp://192.0.2.7/", kForms.c_str()},
      {"onvif:192.0.2.7", kForms.c_str()},
      {"rtsp://192.0.2.7/", "ONVIF source must begin with onvif:"},
      {"onvif://192.0.2.7:0/", kHostPort.c_str()},
      {"onvif://192.0.2.7:65536/", kHostPort.c_str()},
      {"onvif://192.0.2.7:/", kHostPort.c_str()},
      {"onvif://:80/", kHostPort.c_str()},
      {"onvif://[]/", kHostPort.c_str()},
      {"onvif://[fe80::1]x/", kHostPort.c_str()},
      {"onvif://ca%6De/", "ONVIF source host ca%6De is not a host name or IP address"},
      {"onvif://cam /", "ONVIF source must not contain white space or control characters"},
      {"onvif://u:pw%0A12@cam/", "ONVIF credentials must not contain control characters"},
  };
  for (const auto& c : cases) {
    std::string got;
    std::string err = error_of([&] { got = parse_source(c.selector, Https::allowed).url(); }, "");
    EXPECT_EQ(err.empty() ? got : err, c.url) << c.selector;
  }
  EXPECT_EQ(error_of([] { parse_source("onvif:https://cam/", Https::refused); }),
            "HTTPS ONVIF SOAP is not supported in this build; use a camera's HTTP ONVIF service endpoint (HTTPS "
            "media playback remains available through FFmpeg)");
  EXPECT_EQ(error_of([] { validate_source("onvif://" + std::string(16400, 'a')); }),
            "ONVIF source is longer than 16384 bytes");

  auto s = parse_source("onvif://ad%40min:pw123@cam", Https::allowed);
  ASSERT_TRUE(s.login);
  EXPECT_EQ(s.login->user, "ad@min");
  EXPECT_EQ(s.login->password, "pw123");
  EXPECT_EQ(s.url(), "http://cam:80/onvif/device_service");
}

TEST(OnvifSource, ResolveEndpointsAreHttpAddressesAndOthersGetOneToTry) {
  const std::string forms =
      "the ONVIF endpoint must be the camera's device service address, http://HOST[:PORT]/PATH or "
      "https://HOST[:PORT]/PATH";
  struct Case {
    const char* endpoint;
    std::string error;  // empty when taken
  } cases[] = {
      {"http://192.0.2.7:8080/onvif/device_service", ""},
      {"HTTPS://cam/svc", ""},
      {"http://cam:0/", kHostPort},
      {"192.0.2.7:8080", forms + "; for example: rudivedava onvif resolve http://192.0.2.7:8080/onvif/device_service"},
      {"cam.local/svc", forms + "; for example: rudivedava onvif resolve http://cam.local/svc"},
      {"onvif:http://cam/svc", forms + "; for example: rudivedava onvif resolve http://cam/svc"},
      {"onvif://cam:8000", forms + "; for example: rudivedava onvif resolve http://cam:8000/onvif/device_service"},
      {"cam/a b", forms + "; for example: rudivedava onvif resolve 'http://cam/a b'"},
      {"rtsp://cam/live", forms},
      {"admin:pw123@cam", forms},  // no example that repeats a password
      {"", forms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { validate_endpoint(c.endpoint); }, ""), c.error) << c.endpoint;
  }
}

TEST(OnvifSource, EndpointKeys) {
  struct Case {
    const char* address;
    const char* key;
  } cases[] = {
      {"onvif:http://Cam.Local/onvif/device_service?x=1", "onvif:http://cam.local:80/onvif/device_service"},
      {"ONVIF://192.0.2.7", "onvif:http://192.0.2.7:80/"},
      {"onvif://[FE80::1]:8080/a#b", "onvif:http://[fe80::1]:8080/a"},
      {"onvif:https://cam/x", "onvif:https://cam:443/x"},
      {"onvif://admin:pw123@cam/", "leave the user name and password out of the address; use --user and --password-stdin"},
      {"onvif:ftp://cam/", kForms.c_str()},
  };
  for (const auto& c : cases) {
    std::string got;
    std::string err = error_of([&] { got = endpoint_key(c.address); }, "");
    EXPECT_EQ(err.empty() ? got : err, c.key) << c.address;
  }
  try {
    endpoint_key("onvif://admin:pw123@cam/");
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Category::usage);
    EXPECT_EQ(e.text().find("pw123"), std::string::npos);
  }
}

TEST(OnvifSource, EscapesXmlAndMatchesRecords) {
  EXPECT_EQ(escape_xml(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(escape_xml("plain \xC3\xA9"), "plain \xC3\xA9");
  types::CameraInfo r;
  r.id = "ONVIF:http://cam/onvif/device_service";
  r.serial = "urn:uuid:1";
  EXPECT_TRUE(is_onvif_scheme("ONVIF:http://cam/onvif/device_service", r));
  EXPECT_TRUE(is_onvif_scheme("urn:uuid:1", r));
  EXPECT_FALSE(is_onvif_scheme("onvif:http://cam/onvif/device_service", r));  // ids compare exactly
  r.id = "rtsp://cam/";
  EXPECT_FALSE(is_onvif_scheme("urn:uuid:1", r));
  EXPECT_TRUE(is_source("OnViF:x"));
  EXPECT_FALSE(is_source("onvi"));
}

TEST(OnvifDiscovery, ParsesOurProbeMatchesOnly) {
  const std::string answer =
      R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" )"
      R"(xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery">)"
      R"(<s:Header><a:RelatesTo>uuid:1234</a:RelatesTo></s:Header><s:Body><d:ProbeMatches><d:ProbeMatch>)"
      R"(<a:EndpointReference><a:Address>urn:uuid:cam-1</a:Address></a:EndpointReference>)"
      R"(<d:Scopes>onvif://www.onvif.org/name/Acme onvif://www.onvif.org/hardware/X1</d:Scopes>)"
      R"(<d:XAddrs>ftp://10.0.0.9/x http://10.0.0.9/onvif/device_service http://[fe80::1]/onvif/device_service</d:XAddrs>)"
      R"(</d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>)";
  auto found = parse_probe_matches(answer, "uuid:1234", "10.0.0.9:3702");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].endpoint, "http://10.0.0.9/onvif/device_service");
  EXPECT_EQ(found[0].uuid, "urn:uuid:cam-1");
  EXPECT_EQ(found[0].addresses.size(), 3u);
  EXPECT_EQ(found[0].scopes.size(), 2u);
  EXPECT_EQ(found[0].source, "10.0.0.9:3702");

  EXPECT_TRUE(parse_probe_matches(answer, "uuid:other", "x").empty());
  std::string with_dtd = "<!DOCTYPE x [<!ENTITY a \"b\">]>" + answer.substr(answer.find("<s:Envelope"));
  EXPECT_TRUE(parse_probe_matches(with_dtd, "uuid:1234", "x").empty());
  EXPECT_TRUE(parse_probe_matches("<not xml", "uuid:1234", "x").empty());
}
