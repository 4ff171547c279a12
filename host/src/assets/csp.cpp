#include "assets/csp.hpp"

#include "shell/origin.hpp"

namespace tb::assets {

std::string contentSecurityPolicy(std::span<const std::string_view> scriptHashes) {
  std::string scripts = "'self'";
  for (std::string_view hash : scriptHashes) {
    scripts += " '";
    scripts += hash;
    scripts += "'";
  }
  // connect-src stays open to every http(s) and ws(s) address: the sync server may be anywhere.
  return "default-src 'self'; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; font-src 'self' data:;"
         " connect-src 'self' " +
         std::string(shell::kIpcScheme) + ": " + std::string(shell::kIpcOrigin) +
         " https: http: wss: ws:; object-src 'none'; base-uri 'none'; frame-src 'none'";
}

}  // namespace tb::assets
