#!/bin/sh
# Runs zell on the current X display from the current directory, waits for
# its window to be mapped, prints the milliseconds from the start of the
# process to the mapped window, saves a picture of the window to $2 and
# stops the program. With a third argument, waits first for that text on
# zell's standard output (kept in zell.out) and prints when it came.
#   screenshot.sh ZELL_BINARY OUT.png [LINE]
set -eu
zell=$1
out=$2
line=${3:-}
start=$(date +%s%N)
"$zell" >zell.out &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
# Ends the run at once when zell has ended on its own, with what it said.
check_alive() {
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    echo "zell ended with status $status before $1; its standard output:" >&2
    cat zell.out >&2
    exit 1
  fi
}
id=""
tries=0
while [ -z "$id" ]; do
  # Windows titled "zell" (the main window and Qt's 1x1 leader window):
  # take the one that is mapped.
  for candidate in $(xwininfo -root -tree 2>/dev/null | awk '$2 == "\"zell\":" {print $1}'); do
    if xwininfo -id "$candidate" 2>/dev/null | grep -q 'IsViewable'; then id=$candidate; break; fi
  done
  tries=$((tries + 1))
  if [ "$tries" -gt 4000 ]; then echo "no window" >&2; exit 1; fi
  [ -n "$id" ] || check_alive "its window was shown"
  [ -n "$id" ] || sleep 0.002
done
shown=$(date +%s%N)
echo "window shown after $(( (shown - start) / 1000000 )) ms"
if [ -n "$line" ]; then
  tries=0
  until grep -qF "$line" zell.out; do
    tries=$((tries + 1))
    if [ "$tries" -gt 15000 ]; then echo "no \"$line\" on standard output:" >&2; cat zell.out >&2; exit 1; fi
    check_alive "\"$line\""
    sleep 0.002
  done
  echo "$line after $(( ($(date +%s%N) - start) / 1000000 )) ms"
fi
sleep 1  # let the first frames paint
import -window "$id" "$out"
