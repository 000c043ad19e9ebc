#!/usr/bin/env bash
# A short tour of tkfcu over the inputs in examples/data. Usage: tour.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data=$here/data
[ -x "$build/tools/tkfcu/tkfcu" ] || { echo "no tkfcu in $build/tools/tkfcu" >&2; exit 1; }
export PATH="$build/tools/tkfcu:$PATH"

# Shows a command line, then runs it; a failing command shows its status.
run() {
  printf '\n$ %s\n' "$*"
  bash -c "$*" || echo "(exit status $?)"
}

cd "$data"
run tkfcu --version
run tkfcu json fmt settings.json
run "tkfcu json get settings.json 'site\\city'"
run tkfcu json get settings.json tags
run tkfcu geo fwd 4527 118.5 31
run "tkfcu geo fwd 4527 < points.txt | tkfcu geo inv 4527"
run tkfcu geo wkt 4527
run tkfcu csv cities.csv
run "printf 'TavikFCU' | tkfcu b64"
run "printf 'TavikFCU' | tkfcu b32 | tkfcu b32 -d; echo"
run tkfcu md5 settings.json cities.csv
run "printf 123456789 | tkfcu crc64"
run "printf 'what do ya want for nothing?' | tkfcu hmac-sha256 --key Jefe"
run "tkfcu url 'https://user:secret@example.com:8443/maps/tiles?z=3'"
run tkfcu json get settings.json missing
run tkfcu geo fwd 9999 1 2
