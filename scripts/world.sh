# shellcheck shell=bash disable=SC2034
# Sourced by the scripts that run the app against the local world.
#   start_world BUILD DATA OUT [WORLD FLAGS...]
# starts BUILD's panelvane-world on a free port, writing its settings into DATA and its addresses
# into OUT, waits for them, exports PANELVANE_*_URL for the app and sets world_pid. The caller
# ends the world (kill "$world_pid") when it is done.
start_world() {
  local build=$1 data=$2 out=$3
  shift 3
  "$build/tools/world/panelvane-world" -port 0 -data "$data" "$@" >"$out" &
  world_pid=$!
  # The world prints every address in one write.
  local _
  for _ in $(seq 100); do
    grep -q '^PANELVANE_RELEASES_URL=' "$out" 2>/dev/null && break
    sleep 0.05
  done
  if ! grep -q '^PANELVANE_RELEASES_URL=' "$out"; then
    echo "the local world did not start" >&2
    return 1
  fi
  local name value
  while IFS='=' read -r name value; do
    case "$name" in PANELVANE_*_URL) export "$name=$value" ;; esac
  done <"$out"
}
