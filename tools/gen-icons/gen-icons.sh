#!/bin/sh
# Rebuilds the generated icon files in manifest/ (bundle icons and the default
# window icon's pixels); commit what it writes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
g++ -std=c++23 -O2 -Wall -Wextra -Werror "$here/gen_icons.cpp" -lz -o "$bin/gen_icons"
"$bin/gen_icons" "$root/manifest"
