#!/usr/bin/env bash
# Serves one session with the unit's ProcSubset=pid, ProtectProc=invisible and
# MemoryDenyWriteExecute=yes, as far as they can be had without systemd: a /proc with the processes'
# folders only (run in a PID and mount namespace of its own: unshare -rmpf --mount-proc), and the
# kernel's refusal of writable code (prctl PR_SET_MDWE, x86-64's call number) for Tarvik. A client
# attaches a session to the database and makes a call; then SIGTERM must end Tarvik with 0.
#   serve_restricted.sh TARVIK SETTINGS PORT CLIENT OUTPUT_DIR
set -euo pipefail
tarvik="$1" settings="$2" port="$3" client="$4" out="$5"
failed() { echo "FAIL (restricted): $*" >&2; cat "$out/restricted.err" >&2 2>/dev/null || true; exit 1; }

mount -t proc -o subset=pid,hidepid=invisible proc /proc
[ ! -e /proc/meminfo ] || failed "/proc still shows the kernel's files"
perl -e 'syscall(157, 65, 1, 0, 0, 0) == 0 or die "PR_SET_MDWE: $!\n"; exec @ARGV or die "exec: $!\n"' \
    "$tarvik" --no-window --config "$settings" >"$out/restricted.out" 2>"$out/restricted.err" &
pid=$!
for _ in $(seq 200); do
    grep -q "Tarvik listens on 127.0.0.1:$port" "$out/restricted.out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "Tarvik listens on 127.0.0.1:$port" "$out/restricted.out" || failed "Tarvik does not listen"
"$client" "$port" >"$out/client.out" 2>&1 &
client_pid=$!
for _ in $(seq 200); do
    grep -q ready "$out/client.out" && break
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q ready "$out/client.out" || { cat "$out/client.out" >&2; failed "no session answered"; }
kill "$client_pid"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || failed "Tarvik ended with $status on SIGTERM"
