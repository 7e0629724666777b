#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the simulator and
# runs the sample application against it.
#
# gpumodel runs in the background under a VELTRA_GPU_ID token of its own;
# once it reports "[Driver] Successful to initial." the sample attaches with
# the same token. The sample copies buffers round trip and runs one kernel
# (vectorAdd); its exit sends the end command, after which gpumodel ends with
# status 0. (Had no kernel run, gpumodel would end by SIGINT, its normal way
# out then.) gpumodel is always stopped and its shared-memory object removed
# at the end. Exit status: the sample's (0 when it printed "[Sample] PASS").
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/deps.sh"
# Only what this job runs: the simulator, the guest library, the stand-in
# runtime that loads it and the sample application (the tests are built by
# scripts/test.sh).
"$ROOT/scripts/build.sh" gpumodel guestdrv standin_rt sample_app
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

export VELTRA_GPU_ID="run$$x$(date +%s%N)"
SHM_NAME="/dev/shm/brevantis_shmem_u$(id -u)${VELTRA_GPU_ID}"
LOG_DIR="$(mktemp -d)"
GPU_LOG="$LOG_DIR/gpumodel.log"
APP_LOG="$LOG_DIR/sample_app.log"
GPU_PID=""

cleanup() {
  if [ -n "$GPU_PID" ] && kill -0 "$GPU_PID" 2>/dev/null; then
    kill "$GPU_PID" 2>/dev/null || true
    sleep 0.2
    kill -9 "$GPU_PID" 2>/dev/null || true
  fi
  if [ -n "$GPU_PID" ]; then wait "$GPU_PID" 2>/dev/null || true; fi
  rm -f "$SHM_NAME"
  rm -rf "$LOG_DIR"
}
trap cleanup EXIT

# Runs from the build directory (the dispatcher reads its tuning file from
# the working directory).
cd "$BUILD_DIR"
./gpumodel >"$GPU_LOG" 2>&1 &
GPU_PID=$!

ready=0
for _ in $(seq 1 600); do
  if grep -q "\[Driver\] Successful to initial\." "$GPU_LOG" 2>/dev/null; then ready=1; break; fi
  if ! kill -0 "$GPU_PID" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ "$ready" -ne 1 ]; then
  echo "gpumodel did not come up:" >&2
  cat "$GPU_LOG" >&2
  exit 1
fi

set +e
./sample_app >"$APP_LOG" 2>&1
APP_STATUS=$?
set -e

# The end command (sent by the sample's exit) ends gpumodel: with exit status
# 0 after a kernel, by SIGINT (status 130) when no kernel ran.
GPU_STATUS=""
for _ in $(seq 1 50); do
  if ! kill -0 "$GPU_PID" 2>/dev/null; then
    set +e; wait "$GPU_PID"; GPU_STATUS=$?; set -e
    GPU_PID=""
    break
  fi
  sleep 0.1
done

echo "===================== gpumodel ====================="
cat "$GPU_LOG"
echo "===================== sample_app ==================="
cat "$APP_LOG"
echo "===================================================="
case "$GPU_STATUS" in
  0) echo "gpumodel exit status: 0 (ended normally after the kernel)." ;;
  130) echo "gpumodel exit status: 130 (ended by SIGINT after the end command: no kernel ran)." ;;
  "") echo "gpumodel exit status: none (was still running; stopped)." ;;
  *) echo "gpumodel exit status: $GPU_STATUS (unexpected)." ;;
esac
echo "sample_app exit status: $APP_STATUS"
exit "$APP_STATUS"
