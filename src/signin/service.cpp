// The maker's web service from the build settings (see service.h).
#include "src/signin/service.h"

#include "build_config.h"

namespace kavro {

using shared_signin::HttpClient;
using shared_signin::SharedStore;
using shared_signin::VaultIds;

const std::string& service_origin() {
  static const std::string origin = "https://" + std::string(build::service_host);
  return origin;
}

VaultIds vault_ids() {
  return shared_signin::vault_ids(build::service_domain);
}

HttpClient signin_client() {
  return shared_signin::signin_client(service_origin());
}

SharedStore shared_store() {
  return SharedStore::make(service_origin(), build::service_domain);
}

}  // namespace kavro
