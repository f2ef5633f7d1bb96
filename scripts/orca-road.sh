#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Walks the keyboard road through Plexaro under the Orca screen reader and writes down, step by step,
# what Orca said. Run by hand (it is no test: it checks nothing, it gives a transcript to read and
# to compare between builds).
#
#   scripts/orca-road.sh [--program PATH] [--transcript FILE] [--keep] [--wait S] [--step-timeout S]
#                        [--go-on]
#
#   --program PATH     the binary to run (default build/app/plexaro, built by scripts/build.sh when missing)
#   --transcript FILE  where the transcript goes (default transcript.txt in the scratch folder; the rest
#                      of the scratch folder is removed all the same)
#   --keep             keep the whole scratch folder: Orca's debug log, spoken.txt, the program's output
#   --wait S           the least time given to each step before its speech is read (default 1.5)
#   --step-timeout S   the most time a step may take, its speech and the program's answer (default 12)
#   --go-on            after a step the program did not answer, go on with the next ones instead of stopping
#
# Exit status: 0 the whole road walked and answered, 3 a step the program did not answer, 1 the set-up
# failed (the reason is at the end of the transcript), 2 a wrong argument or a missing tool.
#
# Needs: apt-get install orca speech-dispatcher at-spi2-core dbus-x11 xvfb xdotool openbox
#
# Everything runs in a scratch folder of its own (mktemp): HOME, the XDG folders, a speech-dispatcher
# whose output module writes each spoken text to logs/spoken.txt instead of a sound device, an Xvfb
# on a display number Xvfb picks free itself (-displayfd), a D-Bus session, the AT-SPI bus, openbox
# (it gives the focus back to the main window when a dialog closes), Orca with its debug log opened
# line-buffered, and the program in a working folder holding the vertex picture. Each step sends its
# keys with xdotool, waits until Orca has been quiet for a moment, and writes the SPEECH OUTPUT lines
# of the debug log since the previous step. After each step the program is asked for its name on the
# accessibility bus: a program that gives no answer within the step's time is marked "(no answer)"
# and the road stops there, the remaining steps listed as not run. Every process started here (and
# whatever they started, found by a mark in their environment) is stopped on the way out, whatever
# happens. Orca here neither looks for nor is taken for the Orca of another session on the machine,
# so that several roads (or a screen reader of someone else's) can run side by side; never start it
# with --replace, which kills every Orca of the user.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program=""
transcript=""
keep=0
wait_s=1.5
step_timeout=12
go_on=0

usage() { sed -n '2,/^set -uo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program="$2"; shift 2 ;;
    --transcript) transcript="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --wait) wait_s="$2"; shift 2 ;;
    --step-timeout) step_timeout="$2"; shift 2 ;;
    --go-on) go_on=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "orca-road: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done

for tool in Xvfb dbus-launch /usr/libexec/at-spi-bus-launcher openbox orca speech-dispatcher xdotool gdbus; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "orca-road: $tool is missing; apt-get install orca speech-dispatcher at-spi2-core dbus-x11 xvfb xdotool openbox" >&2
    exit 2
  fi
done

if [ -z "$program" ]; then
  program="$root/build/app/plexaro"
  [ -x "$program" ] || "$root/scripts/build.sh" || exit 1
fi
program="$(realpath "$program")"
[ -x "$program" ] || { echo "orca-road: $program is no executable" >&2; exit 2; }
if [ -n "$transcript" ]; then
  mkdir -p "$(dirname "$transcript")" && transcript="$(realpath "$transcript")"
fi

S="$(mktemp -d /tmp/orca-road.XXXXXX)"
export ORCA_SCRATCH="$S"
[ -n "$transcript" ] || transcript="$S/transcript.txt"
: > "$transcript"
mkdir -p "$S/home/.config/speech-dispatcher/modules" "$S/home/.cache" "$S/home/.local/share" \
         "$S/logs/speechd" "$S/run" "$S/work"
chmod 700 "$S/run"

tag=(env ORCA_ROAD_MARK="$S")   # env execs the command: $! is its own pid
pids=()          # what this script started, in the order it started them
stopping=0
descendants() {  # every process below $1, deepest last
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
# Each process is started with a mark in its environment that the script itself does not carry, so
# that those which left their parent (speech-dispatcher, the bus daemons) are found all the same.
ours() {
  local dir pid
  for dir in /proc/[0-9]*; do
    pid="${dir#/proc/}"
    tr '\0' '\n' 2>/dev/null < "$dir/environ" | grep -qxF "ORCA_ROAD_MARK=$S" && echo "$pid"
  done
}
cleanup() {
  [ "$stopping" = 1 ] && return
  stopping=1
  trap '' INT TERM HUP
  # Bash reports each killed job on its error output: nothing to tell there.
  exec 3>&2 2>/dev/null
  local all=() pid i
  # Everything at once but the display, which goes last so that no client dies of its loss first.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    all+=("${pids[i]}")
  done
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && all+=("$DBUS_SESSION_BUS_PID")
  for pid in "${pids[@]}"; do
    all+=($(descendants "$pid"))
  done
  [ -f "$S/run/speech-dispatcher/pid/speech-dispatcher.pid" ] && all+=($(cat "$S/run/speech-dispatcher/pid/speech-dispatcher.pid"))
  all+=($(ours))
  for pid in "${all[@]}"; do
    [ "$pid" = "${xvfb_pid:-}" ] && continue
    kill -TERM "$pid" 2>/dev/null
  done
  for i in $(seq 30); do
    local alive=0
    for pid in "${all[@]}"; do
      [ "$pid" = "${xvfb_pid:-}" ] && continue
      kill -0 "$pid" 2>/dev/null && alive=1
    done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for pid in "${all[@]}"; do
    [ "$pid" = "${xvfb_pid:-}" ] && continue
    kill -KILL "$pid" 2>/dev/null
  done
  if [ -n "${xvfb_pid:-}" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null
    for i in $(seq 30); do kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$xvfb_pid" 2>/dev/null
  fi
  for pid in $(ours); do kill -KILL "$pid" 2>/dev/null; done
  wait
  exec 2>&3 3>&-
  if [ "$keep" = 1 ]; then
    echo "orca-road: scratch folder kept: $S"
  elif [ "$transcript" = "$S/transcript.txt" ]; then
    find "$S" -mindepth 1 -maxdepth 1 ! -name transcript.txt -exec rm -rf {} +
  else
    rm -rf "$S"
  fi
  echo "orca-road: transcript: $transcript"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() { echo "orca-road: $*" >&2; echo "(the road stopped: $*)" >> "$transcript"; exit 1; }

# The speech-dispatcher set-up: one generic module that appends each text to a file.
cat > "$S/home/.config/speech-dispatcher/speechd.conf" <<EOF
LogLevel 3
LogDir "$S/logs/speechd"
DefaultVolume 100
AddModule "null" "sd_generic" "null.conf"
DefaultModule null
LanguageDefaultModule "en" "null"
LanguageDefaultModule "ru" "null"
AudioOutputMethod "libao"
EOF
cat > "$S/home/.config/speech-dispatcher/modules/null.conf" <<'EOF'
GenericExecuteSynth "printf '%s\n' \'$DATA\' >> @ORCA_SCRATCH@/logs/spoken.txt"
GenericLanguage "en" "en" "utf-8"
GenericLanguage "ru" "ru" "utf-8"
AddVoice "en" "MALE1" "x"
AddVoice "ru" "MALE1" "x"
DefaultVoice "x"
EOF
sed -i "s|@ORCA_SCRATCH@|$S|g" "$S/home/.config/speech-dispatcher/modules/null.conf"

# Orca through a wrapper that opens its debug log line-buffered, so that each step's speech is there at once.
cat > "$S/orca_wrap.py" <<'EOF'
import builtins, os, runpy, sys
_open = builtins.open
DBG = os.environ['ORCA_SCRATCH'] + '/logs/orca.debug'
def _lb_open(file, mode='r', *a, **kw):
    if file == DBG and 'w' in mode:
        kw['buffering'] = 1
    return _open(file, mode, *a, **kw)
builtins.open = _lb_open
sys.argv = ['/usr/bin/orca'] + sys.argv[1:]
# Orca refuses to start while any process of this user is named "orca", on any display, and names
# itself so: this one keeps its own name and looks for no other, so that the roads and screen readers
# of other sessions on the machine neither stop it nor are stopped by it.
main = runpy.run_path('/usr/bin/orca', run_name='orca_road')['main']
main.__globals__['setProcessName'] = lambda name: True
main.__globals__['otherOrcas'] = lambda: []
sys.exit(main())
EOF

export HOME="$S/home"
export XDG_RUNTIME_DIR="$S/run"
export XDG_CONFIG_HOME="$S/home/.config"
export XDG_CACHE_HOME="$S/home/.cache"
export XDG_DATA_HOME="$S/home/.local/share"
export LANG=C.UTF-8
unset XAUTHORITY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY
export NO_AT_BRIDGE=0

# Xvfb picks a free display number and writes it to fd 3.
"${tag[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$S/display" >"$S/logs/xvfb.log" 2>&1 &
xvfb_pid=$!
pids+=("$xvfb_pid")
for i in $(seq 100); do
  grep -q '^[0-9][0-9]*$' "$S/display" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start (see logs/xvfb.log)"
  sleep 0.1
done
grep -q '^[0-9][0-9]*$' "$S/display" || fail "Xvfb gave no display number"
export DISPLAY=":$(cat "$S/display")"

"${tag[@]}" dbus-launch --sh-syntax > "$S/dbus.env" || fail "dbus-launch failed"
. "$S/dbus.env"
"${tag[@]}" /usr/libexec/at-spi-bus-launcher --launch-immediately >"$S/logs/at-spi.log" 2>&1 &
pids+=($!)
"${tag[@]}" openbox --sm-disable >"$S/logs/openbox.log" 2>&1 &
pids+=($!)

a11y=""
for i in $(seq 100); do
  a11y="$(timeout 3 gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
          --method org.a11y.Bus.GetAddress 2>/dev/null | sed -E "s/^\('(.*)',\)$/\1/")"
  [ -n "$a11y" ] && break
  sleep 0.1
done
[ -n "$a11y" ] || fail "the AT-SPI bus did not start (see logs/at-spi.log)"

log="$S/logs/orca.debug"
"${tag[@]}" /usr/bin/python3 "$S/orca_wrap.py" --debug-file="$log" >"$S/logs/orca.out" 2>&1 &
orca_pid=$!
pids+=("$orca_pid")
# Orca is ready once it has spoken its greeting (its first speech goes to speech-dispatcher).
for i in $(seq 300); do
  grep -aq "SPEECH OUTPUT" "$log" 2>/dev/null && break
  kill -0 "$orca_pid" 2>/dev/null || fail "Orca ended (see logs/orca.out)"
  sleep 0.1
done
sleep 1

cp "$root/assets/Вершина.bmp" "$S/work/"
mark=$(wc -l < "$log")
(cd "$S/work" && exec env ORCA_ROAD_MARK="$S" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program") \
  >"$S/logs/program.out" 2>&1 &
prog_pid=$!
pids+=("$prog_pid")

window="$(timeout 20 xdotool search --sync --onlyvisible --name '^Plexaro$' 2>/dev/null | tail -n 1)"
[ -n "$window" ] || fail "the Plexaro window did not show (see logs/program.out)"
timeout 10 xdotool windowactivate --sync "$window" >/dev/null 2>&1 || timeout 10 xdotool windowfocus --sync "$window" >/dev/null 2>&1

# The program's connection on the accessibility bus, found by its process id.
app_name=""
for i in $(seq 100); do
  for name in $(timeout 3 gdbus call --address "$a11y" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
                  --method org.freedesktop.DBus.ListNames 2>/dev/null | grep -o "':[0-9.]*'" | tr -d "'"); do
    pid="$(timeout 3 gdbus call --address "$a11y" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
             --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | grep -o '[0-9][0-9]*' | tail -n 1)"
    if [ "$pid" = "$prog_pid" ]; then app_name="$name"; break 2; fi
  done
  sleep 0.2
done
[ -n "$app_name" ] || fail "the program did not join the accessibility bus"

answers() {      # the program answers a call on the accessibility bus within 3 s
  timeout 4 gdbus call --address "$a11y" --dest "$app_name" --object-path /org/a11y/atspi/accessible/root \
    --timeout 3 --method org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Name >/dev/null 2>&1
}
answers || fail "the program does not answer on the accessibility bus"

ticks() { awk -v s="$1" 'BEGIN { printf "%d", s * 5 + 0.5 }'; }   # seconds in 0.2 s ticks
min_ticks=$(ticks "$wait_s")
max_ticks=$(ticks "$step_timeout")
quiet_ticks=$(ticks 0.8)
# Say-all hands its lines to speech-dispatcher without a SPEECH OUTPUT line: each is logged as
# "DEFAULT SAY ALL: [object] 'text' (offsets)", written here as "say all: 'text'".
speech_count() { grep -acE "SPEECH OUTPUT|SAY ALL: " "$log"; }
speech_since() { # the spoken texts of log lines $1+1 .. $2
  tail -n +$(($1 + 1)) "$log" | head -n $(($2 - $1)) | grep -aE "SPEECH OUTPUT|SAY ALL: " |
    sed -E "s/^[0-9:.]+ - [A-Z ]*SAY ALL: \[[^]]*\] ('.*') \([0-9]+-[0-9]+, current: [0-9]+\)$/say all: \1/" |
    sed -E "s/^[0-9:.]+ - SPEECH OUTPUT: //; s/^('.*')(\{'established'|\[|  *voice=| *\{).*$/\1/" | sed 's/^/    /'
}

n=0
stopped=""
unanswered=""    # the steps the program did not answer (with --go-on, more than one)
{
  echo "Orca keyboard road through $program"
  [ "$program" = "$root/build/app/plexaro" ] && echo "built from $(git -C "$root" log -1 --format='%h %s' 2>/dev/null)"
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(orca --version 2>/dev/null | head -n 1), display $DISPLAY"
  echo
} >> "$transcript"

# A chord's modifiers are held a moment around its key. Qt hands each key to the screen reader and
# delivers it when the answer comes back; pressed at once, a key may reach the program after its
# modifier's release, and Alt then opens the menu bar instead of the list.
chord() {
  local keys=(${1//+/ }) i
  [ ${#keys[@]} = 1 ] && { echo "key $1"; return; }
  for ((i = 0; i < ${#keys[@]} - 1; i++)); do printf 'keydown %s ' "${keys[i]}"; done
  printf 'sleep 0.15 key %s sleep 0.15' "${keys[-1]}"
  for ((i = ${#keys[@]} - 2; i >= 0; i--)); do printf ' keyup %s' "${keys[i]}"; done
  echo
}

# step LABEL [key CHORD | type TEXT]: sends the input, waits for Orca to fall quiet, writes what it said.
step() {
  local label="$1"; shift
  n=$((n + 1))
  local head="### $n. $label"
  [ $# -gt 0 ] && head="$head   [$*]"
  if [ "${1:-}" = key ]; then
    set -- $(chord "$2")
  fi
  if [ -n "$stopped" ]; then
    echo "$head" >> "$transcript"
    echo "    (not run: $stopped)" >> "$transcript"
    return
  fi
  local sent=0
  if [ $# -gt 0 ]; then
    timeout 10 xdotool "$@" >/dev/null 2>&1 || sent=$?
  fi
  local t=0 last_count count quiet=0 state=""
  last_count=$(speech_count)
  while [ "$t" -lt "$max_ticks" ]; do
    sleep 0.2
    t=$((t + 1))
    count=$(speech_count)
    if [ "$count" = "$last_count" ]; then quiet=$((quiet + 1)); else quiet=0; last_count=$count; fi
    [ "$t" -ge "$min_ticks" ] && [ "$quiet" -ge "$quiet_ticks" ] && break
  done
  # A program that hangs leaves Orca quiet at once: ask it for an answer for the rest of the step's time.
  while :; do
    if ! kill -0 "$prog_pid" 2>/dev/null; then
      wait "$prog_pid" 2>/dev/null
      state="(the program ended, code $?)"
      break
    fi
    answers && break
    t=$((t + 20))
    if [ "$t" -ge "$max_ticks" ]; then state="(no answer)"; break; fi
  done
  local now
  now=$(wc -l < "$log")
  {
    echo "$head"
    [ "$sent" != 0 ] && echo "    (xdotool failed, code $sent)"
    local said
    said="$(speech_since "$mark" "$now")"
    if [ -n "$said" ]; then echo "$said"; else echo "    (silent)"; fi
    [ -n "$state" ] && echo "    $state"
  } | tee -a "$transcript"
  mark=$now
  if [ -n "$state" ]; then
    unanswered="$unanswered $n"
    if [ "$state" != "(no answer)" ] || [ "$go_on" = 0 ]; then
      stopped="the program gave no answer at step $n"
      [ "$state" = "(no answer)" ] || stopped="the program ended at step $n"
    fi
  fi
}

# The road. The word moves in a search box come last: a program that hangs there loses little.
step "start: the main window shows"
step "F3: load, no Graph.txt yet" key F3
step "KP_Enter: where am I, in the error box" key KP_Enter
step "Enter: the error box closes, what is left told" key Return
step "Ctrl+N: a vertex, focused" key ctrl+n
step "Ctrl+N: a second vertex" key ctrl+n
step "F6: the next vertex (round to Point1)" key F6
step "Shift+F6: the previous vertex" key shift+F6
step "Space: an edge begun on this vertex" key space
step "F6: the other vertex" key F6
step "Enter: the edge ended here" key Return
step "Right: the vertex moves 1 pixel" key Right
step "Shift+Down: the vertex moves 10 pixels" key shift+Down
step "Escape: no begun edge to forget" key Escape
step "Tab: the number box" key Tab
step "type 1" type 1
step "Ctrl+Enter: search by number" key ctrl+Return
step "Tab: the degree box" key Tab
step "Alt+Down: the degree list opens" key alt+Down
step "Down: in the list" key Down
step "Down: in the list" key Down
step "Escape: the list closes" key Escape
step "Ctrl+Z: undo" key ctrl+z
step "Ctrl+Y: redo" key ctrl+y
step "F4: the settings" key F4
step "Tab (settings)" key Tab
step "Tab (settings)" key Tab
step "Tab (settings)" key Tab
step "Tab (settings)" key Tab
step "Tab (settings)" key Tab
step "Alt+F4: the settings close" key alt+F4
step "F4: the settings again, the count selected" key F4
step "type abc: a bad count" type abc
step "Ctrl+Z: undo in the field" key ctrl+z
step "Ctrl+Shift+Z: redo in the field" key ctrl+shift+z
step "Ctrl+Enter: the settings' OK" key ctrl+Return
step "Ctrl+N: a vertex, from the bad count" key ctrl+n
step "KP_Enter: where am I, in the error box" key KP_Enter
step "Enter: the error box closes" key Return
step "F4: the settings, the bad count selected" key F4
step "type 1: the count mended" type 1
step "Ctrl+Enter: the settings' OK" key ctrl+Return
step "Ctrl+N: a third vertex" key ctrl+n
step "F4: the settings for the table" key F4
step "Ctrl+T: the weight table, on row 1 column 1" key ctrl+t
step "Right (table): row 1, column 2" key Right
step "type 7 (table): a weight off the diagonal" type 7
step "Enter: the weight typed" key Return
step "Down (table): row 2, column 2" key Down
step "Shift+Tab (table): back to row 2, column 1, the mirror" key shift+Tab
step "Tab (table): on to row 2, column 2" key Tab
step "Tab (table): row 2, column 3" key Tab
step "type 5 (table): a second weight" type 5
step "Enter: the weight typed" key Return
step "Down (table): row 3, column 3" key Down
step "Up (table): row 2, column 3" key Up
step "Ctrl+Enter: the table's OK" key ctrl+Return
step "Ctrl+Enter: the settings' OK" key ctrl+Return
step "Tab: the number box" key Tab
step "Alt+Down: the number list opens" key alt+Down
step "Down: in the number list" key Down
step "Down: in the number list" key Down
step "Up: in the number list" key Up
step "Enter: the row picked" key Return
step "Tab: the degree box" key Tab
step "Tab: the weight box" key Tab
step "Alt+Down: the weight list opens" key alt+Down
step "Down: in the weight list" key Down
step "Down: in the weight list" key Down
step "Up: in the weight list" key Up
step "Enter: the row picked" key Return
step "Ctrl+Enter: search by weight" key ctrl+Return
step "Shift+Tab: the degree box" key shift+Tab
step "Tab: the weight box holding 7, selected" key Tab
step "type 2: the box's selection replaced" type 2
step "KP_Enter: where am I, in the weight box" key KP_Enter
step "Shift+Tab: the degree box" key shift+Tab
step "Shift+Tab: the number box" key shift+Tab
step "Ctrl+N: a vertex from the number box" key ctrl+n
step "F2: save" key F2
step "Enter: the message box closes" key Return
step "F3: load" key F3
step "Enter: the message box closes" key Return
step "F1: new graph" key F1
step "Ctrl+N: a vertex to start from" key ctrl+n
step "Tab: the number box" key Tab
step "KP_8: flat review, the line, the box focused" key KP_8
step "type 12" type 12
step "KP_8: flat review, the line, in the typed-in field" key KP_8
step "KP_5: flat review, the word, in the typed-in field" key KP_5
step "KP_Add: say all, the caret at the end" key KP_Add
step "Home: the caret at the start" key Home
step "KP_Add: say all from the start, the caret left at the end" key KP_Add
step "Shift+Home: the text selected, the caret at the start" key shift+Home
step "KP_Add: say all of the selected text" key KP_Add
step "Ctrl+Left: a word back in the number box" key ctrl+Left
step "Ctrl+Right: a word on in the number box" key ctrl+Right
step "Ctrl+Left: a word back again" key ctrl+Left

echo >> "$transcript"
if [ -n "$stopped" ]; then
  echo "(the road stopped: $stopped)" >> "$transcript"
  exit 3
fi
if [ -n "$unanswered" ]; then
  echo "(the road ended; no answer at step$unanswered)" >> "$transcript"
  exit 3
fi
echo "(the road ended)" >> "$transcript"
