// The maker's web service from the build settings (see service.h).
#include "src/signin/service.h"

#include "build_config.h"

namespace kavro {

const std::string& service_origin() {
  static const std::string origin = "https://" + std::string(build::service_host);
  return origin;
}

VaultIds vault_ids() {
  return kavro::vault_ids(build::service_domain);
}

HttpClient signin_client() {
  return kavro::signin_client(service_origin());
}

SharedStore shared_store() {
  return SharedStore::make(service_origin(), build::service_domain);
}

}  // namespace kavro
