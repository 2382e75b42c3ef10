#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player with the given words:
#   ./run.sh [switches] [songs...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/tools/install-deps.sh"
"$here/tools/build.sh" build >&2
exec "$here/build/orvion" "$@"
