#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Without a display
# it starts on a virtual X display (Xvfb) that x11vnc serves to VNC viewers on
# 127.0.0.1 only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMACOR_TESTS=OFF -DLUMACOR_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)" --target lumacor
PROGRAM="$BUILD_DIR/shell/lumacor"

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$PROGRAM" "$@"
fi

# Pick a free display number.
n=${LUMACOR_DISPLAY:-42}
while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/tmp/lumacor-xvfb.log 2>&1 &
XVFB_PID=$!
cleanup() { kill "${VNC_PID:-}" "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
export DISPLAY=":$n"

port=${LUMACOR_VNC_PORT:-5900}
x11vnc -display ":$n" -localhost -rfbport "$port" -forever -shared -nopw -quiet \
  >/tmp/lumacor-x11vnc.log 2>&1 &
VNC_PID=$!
echo "QOR Sign Software runs on virtual display :$n."
echo "Connect a VNC viewer to 127.0.0.1:$port (for example: vncviewer 127.0.0.1:$port)."
echo "From another machine, tunnel first: ssh -L $port:127.0.0.1:$port this-host"
"$PROGRAM" "$@"
