#pragma once
// AWS Signature Version 4 ("AWS4-HMAC-SHA256") for Bedrock requests, and the
// percent-encoder its canonical form shares with request URLs and form bodies.
// Each step of the signature is a function of its own so that each can be
// checked against AWS's published examples.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/secret.hpp"

namespace rudivedava::aws {

// Letters, digits and - . _ ~ stay; "/" stays when encode_slash is false;
// every other byte becomes %XX (upper-case hexadecimal).
std::string uri_encode(std::string_view bytes, bool encode_slash);

struct Credentials {
  std::string access_key_id;
  sys::SecretBuffer secret_access_key;
  std::optional<sys::SecretBuffer> session_token;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// What is signed; every text is borrowed from the caller.
struct SignRequest {
  std::string_view method;
  std::string_view host;
  std::string_view path;  // as on the wire, percent-encoded once
  std::vector<std::pair<std::string_view, std::string_view>> query;  // decoded
  std::vector<std::pair<std::string_view, std::string_view>> headers;
  std::string_view payload_hash;  // lower-case hex SHA-256 of the body
};

struct Signed {
  std::string authorization;
  Pairs headers;  // the x-amz-* headers to add, in signed order
};

// The steps, in the order they run.
// Request headers (names lower-cased, values trimmed with inner runs of
// blanks collapsed, as AWS canonicalises them) plus host, x-amz-content-sha256,
// x-amz-date and, with a token, x-amz-security-token; sorted by name, value.
Pairs canonical_headers(const SignRequest& request, std::string_view amz_date, std::optional<std::string_view> token);
std::string canonical_query(const SignRequest& request);
std::string canonical_path(std::string_view path, bool encode_path);
std::string canonical_request(const SignRequest& request, const Pairs& headers, bool encode_path);
std::string string_to_sign(std::string_view amz_date, std::string_view scope, std::string_view canonical_request);
// The 32 raw bytes of kSigning.
sys::SecretBuffer signing_key(std::string_view secret, std::string_view date, std::string_view region,
                              std::string_view service);

// amz_date is "%Y%m%dT%H%M%SZ" in UTC; its first 8 characters are the date.
Signed sign(const Credentials& credentials, std::string_view region, std::string_view service, bool encode_path,
            std::string_view amz_date, const SignRequest& request);

}  // namespace rudivedava::aws
