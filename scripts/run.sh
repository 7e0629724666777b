#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the simulator.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/deps.sh"
"$ROOT/scripts/build.sh"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
# Until the host-link program stands, the main job is the SM smoke run:
# eight SMs on one clock for 100,000 cycles.
"$BUILD_DIR/sm_smoke" 100000
