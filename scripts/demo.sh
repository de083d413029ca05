#!/usr/bin/env bash
# The main job: runs the player from the given build folder.
set -euo pipefail
build=${1:-build/default}
exec "$build/front/tandemix"
