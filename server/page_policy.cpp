#include "server/page_policy.h"

#include <openssl/evp.h>

#include "server/pages.h"
#include "server/results/results_pages.h"

namespace talmeric::service {

namespace {

constexpr const char* NOTHING =
    "default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace

std::string policy_hash(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1] = {};
  const int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "sha256-" + std::string(reinterpret_cast<const char*>(encoded),
                                 static_cast<std::size_t>(written > 0 ? written : 0));
}

void set_page_defaults(http::router& routes) {
  routes.set_default_header("X-Content-Type-Options", "nosniff");
  routes.set_default_header("Referrer-Policy", "no-referrer");
  routes.set_default_header("Content-Security-Policy", NOTHING);
}

const std::string& presence_page_policy() {
  // The label's style attribute needs inline styles; the script is allowed by its hash
  // alone, and may only ask this service.
  static const std::string policy = "default-src 'none'; script-src '" +
                                    policy_hash(presence_script()) +
                                    "'; connect-src 'self'; style-src 'unsafe-inline'; "
                                    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  return policy;
}

const std::string& results_page_policy() {
  static const std::string policy = "default-src 'none'; style-src '" +
                                    policy_hash(results_style()) +
                                    "'; base-uri 'none'; form-action 'self'; "
                                    "frame-ancestors 'none'";
  return policy;
}

}  // namespace talmeric::service
