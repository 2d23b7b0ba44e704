// The maker's web service as this build knows it, in the forms the shared
// sign-in library takes: its origin, its secret-store entry, the sign-in
// client and the context of a sign-in operation.
#pragma once

#include <string>

#include "shared-signin/src/client.h"
#include "shared-signin/src/store.h"
#include "shared-signin/src/vault.h"

namespace kavro {

// "https://" and the service host, without a trailing slash.
const std::string& service_origin();

// The secret-store entry for the service domain.
shared_signin::VaultIds vault_ids();

// The sign-in client of the service.
shared_signin::HttpClient signin_client();

// SharedStore::make for the service.
shared_signin::SharedStore shared_store();

}  // namespace kavro
