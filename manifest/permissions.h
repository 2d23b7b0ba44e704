// The shell's permission tables: the program's own manifest and those of the
// platform's operation groups, and the command access tables resolved from
// the shell's one capability.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.h"

namespace kavro::manifest {

using ManifestTable = std::map<std::string, fw::PermissionManifest, std::less<>>;

// The program's page commands, in sorted order.
std::span<const std::string_view> program_commands();

// The eleven manifests: "__app-acl__" (an allow- and a deny- permission for
// each program command), "core" (a default set naming the nine groups'
// default sets) and "core:<group>" for the groups app, event, image, menu,
// path, resources, tray, webview and window.
ManifestTable permission_manifests();

// The commands that the capability allows, sorted: the program's commands and
// "plugin:<group>|<operation>" for every member of the groups' default sets.
std::vector<std::string> allowed_commands();

// The capability's grants, compiled, in order: the embedded pages, the service
// origin, the sibling service's origin, any host under the service domain;
// each for windows labelled "main", "kavro-vantor-*" or "private-*". Nothing
// when a pattern does not compile.
std::optional<std::vector<fw::CommandGrant>> capability_grants();

// The command access tables: every allowed command with the capability's
// grants; no denied command and no scope. Nothing when a pattern does not
// compile (or a command were listed twice).
std::optional<fw::CommandAccess> command_access();

}  // namespace kavro::manifest
