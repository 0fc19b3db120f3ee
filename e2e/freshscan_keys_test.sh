#!/usr/bin/env bash
# FRESHSCAN's keyboard on a real terminal: tmux types at the built program while it scans a tree
# large enough to take seconds. Each case runs twice, with the output on the terminal and with
# it redirected to a file, and checks the exit status, the output, and that the terminal's
# settings afterwards are those it had before.
source "$(dirname "$0")/lib.sh"

if ! command -v tmux >/dev/null; then
  echo "SKIP: tmux is missing"
  exit 0
fi
[[ -x $FRESHSCAN ]] || {
  echo "FAIL: no program at $FRESHSCAN" >&2
  exit 1
}

SOCKET=$TMP_DIR/tmux.socket
tm() { tmux -S "$SOCKET" "$@"; }
trap 'tm kill-server 2>/dev/null; chmod -R u+rwx "$TMP_DIR" 2>/dev/null; rm -rf "$TMP_DIR"' EXIT
printf '%s\n' 'set -g remain-on-exit on' 'set -g history-limit 50' >"$TMP_DIR/tmux.conf"

# The tree: FRESH_KEYS_GROUPS (100) groups of 100 directories of 50 files, all dated today, which
# takes seconds to scan. One group is made with touch and the others are hard links to it:
# quick to make, and just as long to scan as distinct files.
GROUP_COUNT=${FRESH_KEYS_GROUPS:-100}
FILES=$((GROUP_COUNT * 100 * 50))
TREE=$TMP_DIR/tree
mkdir -p "$TREE/G001"
(
  cd "$TREE/G001" || exit 1
  mkdir $(seq -f 'D%03g' 1 100)
  for dir in D*; do printf "$dir/F%02d.TXT\n" $(seq 1 50); done | xargs touch
)
for group in $(seq -f 'G%03g' 2 "$GROUP_COUNT"); do cp -al "$TREE/G001" "$TREE/$group"; done
COUNT_LINE=$(printf '        %d Files' "$FILES")
MESSAGE='Pressed <Esc> before all files were searched.'

now_us() { echo "${EPOCHREALTIME/./}"; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds; fails after SECONDS.
wait_until() {
  local deadline=$(($(now_us) + $1 * 1000000))
  shift
  until "$@"; do
    (($(now_us) < deadline)) || return 1
    sleep 0.05
  done
}

pane_has_text() { [[ -n $(tm capture-pane -p -t "$SESSION" | tr -d ' \n') ]]; }
scan_ended() { [[ -e $RUN/status ]]; }
grown_past() { scan_ended || (($(size_of "$OUT") > $1)); }

# wait_for_stall SECONDS TIMEOUT: returns 0 once the output has not grown for SECONDS while the
# scan is still running, 2 when the scan ends first, 1 when it keeps growing until TIMEOUT.
wait_for_stall() {
  local hold=$(($1 * 1000000)) deadline=$(($(now_us) + $2 * 1000000))
  local last=-1 since size
  while true; do
    scan_ended && return 2
    size=$(size_of "$OUT")
    if ((size != last)); then
      last=$size
      since=$(now_us)
    elif (($(now_us) - since >= hold)); then
      return 0
    fi
    (($(now_us) < deadline)) || return 1
    sleep 0.05
  done
}

# start_scan NAME MODE [KEY...]: starts "freshscan D:" in a new tmux pane, its output on the
# terminal (MODE tty) or in a file (MODE file). The KEYs are typed before the program starts:
# they wait in the terminal, echoed as the shell's terminal does, until the program reads them.
# Sets RUN (the case's directory), OUT (the file that shows the output: the file itself, or
# what tmux received from the pane) and SESSION. With START_DIR set, the program starts in that
# directory below RUN (made here), which is C:'s; with PROGRAM_LINE set, that shell text runs
# instead of the program (its first command's status is the one recorded).
start_scan() {
  local name=$1 mode=$2
  shift 2
  RUN=$TMP_DIR/$name.$mode
  SESSION=$name-$mode
  mkdir -p "$RUN/${START_DIR:-.}"
  local redirect=''
  if [[ $mode == file ]]; then
    OUT=$RUN/out.txt
    redirect='> out.txt'
  else
    OUT=$RUN/screen.log
  fi
  # The break reaches the whole foreground group; the shell outlives it to record the status.
  cat >"$RUN/scenario.sh" <<EOF
cd '$RUN'
export TZ=UTC LC_ALL=C FRESH_DRIVE_C='$RUN' FRESH_DRIVE_D='$TREE'
trap : INT
stty -g </dev/tty >before
touch ready
while [ ! -e go ]; do sleep 0.05; done
${PROGRAM_LINE:-"(cd '$RUN/${START_DIR:-.}' && exec '$FRESHSCAN' D:) $redirect"}
echo "rc=\${PIPESTATUS[0]}" >status.part
stty -g </dev/tty >after
mv status.part status
EOF
  tm -f "$TMP_DIR/tmux.conf" new-session -d -s "$SESSION" -x 160 -y 40 "bash '$RUN/scenario.sh'"
  wait_until 30 test -e "$RUN/ready" || fail "$SESSION: the pane did not start"
  [[ $mode == tty ]] && tm pipe-pane -t "$SESSION" -o "cat >>'$OUT'"
  if (($# > 0)); then
    tm send-keys -t "$SESSION" "$@"
    wait_until 30 pane_has_text || fail "$SESSION: the keys typed ahead never showed"
  fi
  touch "$RUN/go"
}

# type_keys KEY...: tmux key names (Escape, Up, C-c), or -l and a literal text.
type_keys() { tm send-keys -t "$SESSION" "$@"; }

# wait_started: the scan has printed well past its banner.
wait_started() {
  wait_until 60 grown_past 4096 || fail "$SESSION: the scan printed nothing"
  ! scan_ended || fail "$SESSION: the scan ended before a key could be typed; make the tree larger"
}

# wait_paused: the output stops growing while the program still runs.
wait_paused() {
  local result=0
  wait_for_stall 1 60 || result=$?
  case $result in
    1) fail "$SESSION: the scan went on after the key" ;;
    2) fail "$SESSION: the scan ended without pausing ($(cat "$RUN/status"))" ;;
  esac
  return $result
}

# finish_scan EXPECTED_STATUS: waits for the end and checks the terminal's settings and the
# status; returns 1 when the status is not the one expected, so that checks of the output that
# make no sense then are left out.
finish_scan() {
  wait_until 300 scan_ended || {
    fail "$SESSION: the program did not end"
    tm kill-session -t "$SESSION"
    return 1
  }
  [[ -s $RUN/before ]] && cmp -s "$RUN/before" "$RUN/after" ||
    fail "$SESSION: terminal settings before: $(cat "$RUN/before"), after: $(cat "$RUN/after")"
  [[ $(cat "$RUN/status") == "rc=$1" ]] || {
    fail "$SESSION: $(cat "$RUN/status"), expected rc=$1"
    return 1
  }
}

# The output's lines without their carriage returns (a terminal adds one more to each).
lines_of() { tr -d '\r' <"$OUT"; }
last_lines() { lines_of | tail -n "$1"; }
path_line='^D:\\G[0-9]{3}\\D[0-9]{3}\\F[0-9]{2}\.TXT$'

# Every path printed once, then the count line: the run lost nothing and repeated nothing.
check_whole_scan() {
  [[ $(last_lines 1) == "$COUNT_LINE" ]] || fail "$SESSION: last line '$(last_lines 1)'"
  local paths unique
  paths=$(lines_of | grep -cE "$path_line" || true)
  unique=$(lines_of | grep -E "$path_line" | sort -u | wc -l)
  ((paths == FILES && unique == FILES)) ||
    fail "$SESSION: $paths path lines, $unique different, expected $FILES"
}

# The abort's ending: the last path line, an empty line and the message.
check_aborted_after_paths() {
  local tail
  mapfile -t tail < <(last_lines 3)
  [[ ${tail[0]} =~ $path_line && -z ${tail[1]} && ${tail[2]} == "$MESSAGE" ]] ||
    fail "$SESSION: ends with '${tail[*]}'"
}

esc_before_start() {
  start_scan esc-first "$1" Escape
  finish_scan 1 || return 0
  [[ $(last_lines 2) == $'\n'"$MESSAGE" ]] || fail "$SESSION: ends with '$(last_lines 2)'"
  ! lines_of | grep '^D:' >/dev/null || fail "$SESSION: a path was printed"
  if [[ $1 == file ]]; then
    # The banner's three lines, the empty line and the message, each ended by CR LF.
    local lines
    mapfile -t lines <"$OUT"
    ((${#lines[@]} == 5)) && [[ ${lines[0]} == FRESHSCAN*$'\r' && ${lines[3]} == $'\r' ]] ||
      fail "$SESSION: output $(cat -A "$OUT")"
  fi
}

pause_then_resume() {
  start_scan pause "$1"
  wait_started
  type_keys -l x
  if wait_paused; then
    if [[ $1 == file && $(tm capture-pane -p -t "$SESSION") == *x* ]]; then
      fail "$SESSION: the key was echoed"
    fi
    local paused_at
    paused_at=$(size_of "$OUT")
    type_keys -l y
    wait_until 60 grown_past "$paused_at" || fail "$SESSION: the second key did not resume"
  fi
  finish_scan 0 || return 0
  check_whole_scan
}

# extended_key_keeps_running MODE KEY: an extended key (a cursor key; Alt with a letter, which
# a terminal sends as Esc and the letter) neither pauses nor stops the scan.
extended_key_keeps_running() {
  start_scan "extended-$2" "$1"
  wait_started
  type_keys "$2"
  local typed_at result=0
  typed_at=$(size_of "$OUT")
  wait_for_stall 3 300 || result=$?
  if ((result == 0)); then
    fail "$SESSION: the scan paused after the arrow key"
    type_keys Escape
  fi
  finish_scan 0 || return 0
  check_whole_scan
  # The key came while most of the scan was still to come, so a poll read it.
  ((typed_at * 2 < $(size_of "$OUT"))) || fail "$SESSION: the key came too late to count"
}

esc_while_paused() {
  start_scan esc-paused "$1"
  wait_started
  type_keys -l x
  wait_paused && type_keys Escape
  finish_scan 1 || return 0
  check_aborted_after_paths
}

ctrl_c_while_paused() {
  start_scan break "$1"
  wait_started
  type_keys -l x
  wait_paused && type_keys C-c
  finish_scan 255 || return 0
  # "^C" goes to the terminal, whatever the standard output is.
  tm capture-pane -p -S - -t "$SESSION" | grep -x '\^C' >/dev/null ||
    fail "$SESSION: no ^C on the terminal"
  if [[ $1 == file ]]; then
    [[ $(last_lines 1) =~ $path_line ]] || fail "$SESSION: ends with '$(last_lines 1)'"
  else
    [[ $(last_lines 2 | head -n 1) =~ $path_line && $(last_lines 1) == '^C' ]] ||
      fail "$SESSION: ends with '$(last_lines 2)'"
  fi
  ! lines_of | grep -E "Files$|$MESSAGE" >/dev/null ||
    fail "$SESSION: count line or message printed"
}

# With a drive argument, the start-up directory of the current drive removed while the scan is
# paused: the restore cannot change back into it and the run stops with run-time error 3,
# whether the pause ends with a key (the scan goes on to its end first) or with Esc.
restore_into_removed_directory() {
  local key=$1
  START_DIR=start start_scan "removed-$key" file
  wait_started
  type_keys -l x
  if wait_paused; then
    rmdir "$RUN/start" || fail "$SESSION: cannot remove the start-up directory"
    type_keys "$key"
  fi
  finish_scan 3 || return 0
  ! lines_of | grep -E "Files$|$MESSAGE" >/dev/null ||
    fail "$SESSION: count line or message printed"
}

# Standard output a pipe: its reader (a pager) owns the keyboard. The program reads no key (an
# Esc typed ahead does not abort it) and leaves the terminal's mode as it is, while it runs and
# after.
pipe_owns_the_keyboard() {
  local run=$TMP_DIR/pipe.tty
  PROGRAM_LINE="'$FRESHSCAN' D: | { IFS= read -r first; stty -g </dev/tty >'$run/during';
    printf '%s\n' \"\$first\" >'$run/out.txt'; cat >>'$run/out.txt'; }" \
    start_scan pipe tty Escape
  OUT=$RUN/out.txt
  finish_scan 0 || return 0
  cmp -s "$RUN/before" "$RUN/during" ||
    fail "$SESSION: terminal settings during the run: $(cat "$RUN/during")"
  check_whole_scan
}

# `freshscan | less`, less quit with q while the scan still runs: the terminal's settings are
# those the shell had before.
pager_quit_early() {
  PROGRAM_LINE="'$FRESHSCAN' D: | less" start_scan less tty
  wait_until 60 grown_past 400 || fail "$SESSION: less showed nothing"
  ! scan_ended || fail "$SESSION: the scan ended before q could be typed; make the tree larger"
  type_keys -l q
  wait_until 300 scan_ended || fail "$SESSION: the program did not end"
  [[ -s $RUN/before ]] && cmp -s "$RUN/before" "$RUN/after" ||
    fail "$SESSION: terminal settings before: $(cat "$RUN/before"), after: $(cat "$RUN/after")"
}

# Standard input and output closed at a terminal: nothing the program opens (the drive's root,
# the terminal) takes their place, so nothing is listed anywhere and the run ends as a write
# to a closed handle does, with run-time error 6. The only drive is C:, the tree, and the
# working directory lies outside it, so that no directory is held open at the start.
closed_descriptors() {
  PROGRAM_LINE="(cd / && unset FRESH_DRIVE_D && FRESH_DRIVE_C='$TREE' exec '$FRESHSCAN' <&- >&-)" \
    start_scan closed tty
  finish_scan 6 || return 0
  ! lines_of | grep -E '^C:|Files$' >/dev/null || fail "$SESSION: the listing went somewhere"
}

for mode in file tty; do
  esc_before_start $mode
  pause_then_resume $mode
  extended_key_keeps_running $mode Up
  extended_key_keeps_running $mode M-x
  esc_while_paused $mode
  ctrl_c_while_paused $mode
done
restore_into_removed_directory y
restore_into_removed_directory Escape
pipe_owns_the_keyboard
pager_quit_early
closed_descriptors

finish
