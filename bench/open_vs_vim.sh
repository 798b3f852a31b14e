#!/usr/bin/env bash
# Opening a 100 MB script of 2,000,000 lines as a user does: `vellisk FILE` against `xterm -e vim FILE`,
# each started afresh on its own X display (Xvfb with openbox), the two taking turns run after run.
#
# Measured for each start, from the moment the command is started:
#   mapped  the first window of the process (or of a process it started) is mapped;
#   idle    the last moment the process and every process below it used CPU, once a window is mapped and
#           the CPU of all of them has then stayed unchanged for QUIET_MS (150 ms). CPU time is read from
#           /proc every 5 ms, in clock ticks of 10 ms, so `idle` is within about 10 ms of the end of the
#           work: reading the file, the program's own start, its first paint.
#   peak    the peak resident memory (VmHWM in /proc) of the largest process of those, read once idle:
#           for xterm -e vim that is vim's (xterm's own, about 10 MB, is left out).
# After each start the program is ended (SIGTERM) and vim's swap file removed. vim runs with its defaults
# (no ~/.vimrc: Debian's defaults.vim, syntax on), with HOME a scratch folder for both programs.
#
# Usage: bench/open_vs_vim.sh [VELLISK [RUNS]]   (default build/ui/vellisk, 5 runs, after one warm-up
# start of each that is not counted). BASELINE=/path/to/an/older/vellisk adds it to each run, as "baseline". The file is written once and stays in the page cache for both.
#
# Needs: Xvfb, openbox, xterm, vim, xdotool, python3; installs nothing.
# On Debian: apt-get install xvfb openbox xterm vim xdotool python3
set -euo pipefail
cd "$(dirname "$0")/.."
VELLISK=$(realpath "${1:-build/ui/vellisk}")
RUNS=${2:-5}
QUIET_MS=${QUIET_MS:-150}

for tool in Xvfb openbox xterm vim xdotool python3; do
    command -v "$tool" >/dev/null || { echo "open_vs_vim.sh: needs $tool" >&2; exit 1; }
done
[ -x "$VELLISK" ] || { echo "open_vs_vim.sh: no program at $VELLISK (build the target vellisk)" >&2; exit 1; }

work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
cleanup() {
    [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

# 2,000,000 lines of 50 bytes, CR LF, as a Windows batch tool writes them: 100,000,000 bytes.
script=$work/script.wor
awk 'BEGIN { for (i = 0; i < 2000000; i++) printf "Open Table \"/gis/sheet_%08d.tab\" Interactive\r\n", i }' \
    > "$script"
[ "$(stat -c %s "$script")" -eq 100000000 ] || { echo "open_vs_vim.sh: the script is not 100 MB" >&2; exit 1; }
cat "$script" >/dev/null

mkdir -p "$work/home"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache

# One start: prints "mapped_ms idle_ms peak_kib".
cat > "$work/measure.py" <<'EOF'
import subprocess, sys, time
quiet = float(sys.argv[1]) / 1000
command = sys.argv[2:]

def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []

def tree(pid):
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        todo.extend(children(p))
    return pids

def ticks(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError):
            pass
    return total

def peak_kib(pids):
    peak = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
    return peak

def mapped(pids):
    for p in pids:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(p)],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if r.stdout.strip():
            return True
    return False

start = time.monotonic()
program = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
mapped_at = None
last, last_change = -1, start
next_map_check = start
while True:
    now = time.monotonic()
    pids = tree(program.pid)
    t = ticks(pids)
    if t != last:
        last, last_change = t, now
    if mapped_at is None and now >= next_map_check:
        if pids and mapped(pids):
            mapped_at = now
        next_map_check = now + 0.02
    if mapped_at is not None and now - last_change >= quiet and now - mapped_at >= quiet:
        break
    if now - start > 120:
        print("timeout", file=sys.stderr)
        break
    time.sleep(0.005)
peak = peak_kib(tree(program.pid))
program.terminate()
program.wait()
time.sleep(0.2)  # vim, left behind by xterm, ends on its hang-up
idle = max(last_change, mapped_at or last_change)
print(f"{(mapped_at - start) * 1000:.0f} {(idle - start) * 1000:.0f} {peak}")
EOF

run() { # name, command...
    local name=$1
    shift
    rm -f "$work"/.script.wor.sw? "$work"/script.wor.sw?
    local result
    result=$(python3 "$work/measure.py" "$QUIET_MS" "$@")
    rm -f "$work"/.script.wor.sw? "$work"/script.wor.sw?
    echo "$name $result"
}

vellisk=("$VELLISK" "$script")
vim=(xterm -e vim "$script")
baseline=()
[ -n "${BASELINE:-}" ] && baseline=("$(realpath "$BASELINE")" "$script")

run vellisk "${vellisk[@]}" >/dev/null
run vim "${vim[@]}" >/dev/null
[ ${#baseline[@]} -gt 0 ] && run baseline "${baseline[@]}" >/dev/null
results=$work/results
: > "$results"
for i in $(seq "$RUNS"); do
    # Each run starts with the other program than the one before.
    if [ $((i % 2)) -eq 1 ]; then
        run vellisk "${vellisk[@]}" | tee -a "$results"
        run vim "${vim[@]}" | tee -a "$results"
        [ ${#baseline[@]} -eq 0 ] || run baseline "${baseline[@]}" | tee -a "$results"
    else
        [ ${#baseline[@]} -eq 0 ] || run baseline "${baseline[@]}" | tee -a "$results"
        run vim "${vim[@]}" | tee -a "$results"
        run vellisk "${vellisk[@]}" | tee -a "$results"
    fi
done >&2

python3 - "$results" <<'EOF'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, mapped, idle, peak = line.split()
    rows.setdefault(name, []).append((int(mapped), int(idle), int(peak)))
def med(name, i):
    return statistics.median(r[i] for r in rows[name])
print(f"{'program':<10}{'runs':>5}{'mapped ms':>11}{'idle ms (median)':>18}{'idle min..max':>16}{'peak MB':>10}")
for name in [n for n in ("vellisk", "baseline", "vim") if n in rows]:
    idles = [r[1] for r in rows[name]]
    print(f"{name:<10}{len(idles):>5}{med(name, 0):>11.0f}{med(name, 1):>18.0f}"
          f"{f'{min(idles)}..{max(idles)}':>16}{med(name, 2) / 1000:>10.1f}")
for name in [n for n in ("vellisk", "baseline") if n in rows]:
    print(f"ratio {name}/vim: idle {med(name, 1) / med('vim', 1):.2f}, peak {med(name, 2) / med('vim', 2):.2f}")
EOF
