#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game. Arguments go to sandrift.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
sandrift_install_deps
sandrift_configure_build build
exec build/app/sandrift "$@"
