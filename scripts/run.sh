#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with the given
# parameters (file names may be relative to the folder it is called from).
#
# Without a display it starts on a virtual X display (Xvfb) of its own, with a
# window manager, served to VNC viewers on 127.0.0.1 only, behind a password
# made for this run and printed once. The logs of the run stay in a private
# folder whose name is printed.
set -euo pipefail

# The user's file names mean the folder they called from, not the repository.
args=()
for a in "$@"; do
  if [[ -n "$a" && "$a" != -* && "$a" != /* ]]; then a="$PWD/$a"; fi
  args+=("$a")
done

cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMACOR_TESTS=OFF -DLUMACOR_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$JOBS" --target lumacor
PROGRAM="$PWD/$BUILD_DIR/shell/lumacor"

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$PROGRAM" "${args[@]}"
fi

fail() {
  echo "run.sh: $1" >&2
  [[ -n "${2:-}" && -s "$2" ]] && sed 's/^/  | /' "$2" >&2
  exit 1
}

# Everything of this run lives in a folder only this user can read: the X
# cookie, the VNC password (removed once read) and the logs.
umask 077
RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/lumacor-run.XXXXXX")
PIDS=()
cleanup() {
  local i
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -f "$RUN_DIR/Xauthority" "$RUN_DIR/vncpass"
  echo "Logs of this run: $RUN_DIR"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to 10 s for a file to have content while the process lives.
wait_for() {
  local file=$1 pid=$2
  for _ in $(seq 100); do
    [[ -s "$file" ]] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Only holders of the cookie may connect to the display.
export XAUTHORITY="$RUN_DIR/Xauthority"
touch "$XAUTHORITY"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')

# A free display: one that another run takes at the same moment makes Xvfb
# fail, and the next number is tried.
n=${LUMACOR_DISPLAY:-42}
for ((tries = 0; ; tries++)); do
  while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
  ((tries < 10)) || fail "no virtual display could be started" "$RUN_DIR/xvfb.log"
  echo "add :$n . $cookie" | xauth -q source -
  rm -f "$RUN_DIR/display"
  Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp -auth "$XAUTHORITY" -displayfd 3 \
    3>"$RUN_DIR/display" >"$RUN_DIR/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if wait_for "$RUN_DIR/display" "$xvfb_pid"; then break; fi
  kill "$xvfb_pid" 2>/dev/null || true
  n=$((n + 1))
done
PIDS+=("$xvfb_pid")
export DISPLAY=":$n"

# A window manager gives the windows title bars to move and resize them by;
# the main window starts maximised on this display only.
sed 's|<applications>|&\n  <application name="lumacor" type="normal" title="QOR Sign Software*"><maximized>yes</maximized></application>|' \
  /etc/xdg/openbox/rc.xml >"$RUN_DIR/openbox-rc.xml"
openbox --config-file "$RUN_DIR/openbox-rc.xml" --startup "touch $RUN_DIR/wm-ready" >"$RUN_DIR/openbox.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [[ -e "$RUN_DIR/wm-ready" ]] && break; sleep 0.1; done
[[ -e "$RUN_DIR/wm-ready" ]] || fail "the window manager did not start" "$RUN_DIR/openbox.log"

# The VNC server reads its password from a file it removes at once, and
# listens on the first free port from LUMACOR_VNC_PORT (5900) on 127.0.0.1.
password=$(head -c 6 /dev/urandom | base64)
printf '%s\n' "$password" >"$RUN_DIR/vncpass"
x11vnc -display "$DISPLAY" -auth "$XAUTHORITY" -localhost -autoport "${LUMACOR_VNC_PORT:-5900}" \
  -passwdfile "rm:$RUN_DIR/vncpass" -forever -shared -quiet -flag "$RUN_DIR/vncport" \
  >"$RUN_DIR/x11vnc.log" 2>&1 &
vnc_pid=$!
PIDS+=("$vnc_pid")
wait_for "$RUN_DIR/vncport" "$vnc_pid" || fail "the VNC server did not start" "$RUN_DIR/x11vnc.log"
port=$(sed -n 's/^PORT=//p' "$RUN_DIR/vncport")

echo "QOR Sign Software runs on virtual display :$n."
echo "Connect a VNC viewer to 127.0.0.1:$port (for example: vncviewer 127.0.0.1:$port)"
echo "with the password of this run: $password"
echo "From another machine, tunnel first: ssh -L $port:127.0.0.1:$port this-host"
"$PROGRAM" "${args[@]}"
