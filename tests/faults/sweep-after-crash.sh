#!/usr/bin/env bash
# shellcheck disable=SC2317  # cleanup and stop_server are called from the EXIT trap
# Reproduces a data-loss fault of Firebird 3 (ServerMode Super): after the server process is killed
# in the middle of a write load, a sweep can make half of an unfinished transaction visible.
# Engine issue: https://github.com/FirebirdSQL/firebird/issues/7182, fix proposed in
# https://github.com/FirebirdSQL/firebird/pull/7412.
#
# Every transaction of the load flags one document row (DOC_ROWS.DONE: NULL -> 't') and then adds
# its quantity (always 1) to one goods row (GOODS.STOCK). So for every goods row
# STOCK = START_STOCK + number of its flagged document rows, and each unit of difference is a
# "break": a transaction of which only one half is visible.
#
# A round: CLIENTS isql-fb processes run such transactions; after 1-3 s the server is killed with
# SIGKILL and restarted; the database is checked twice; the MODE's step runs; it is checked again.
#
# usage: sweep-after-crash.sh [MODE]        (or MODE=... in the environment)
#   sweep           gfix -sweep                                                   (default)
#   nosweep         no step                                                       (control)
#   killclients     the clients are killed instead of the server; gfix -sweep     (control)
#   gc-cooperative  GCPolicy = cooperative: read all rows, check; then gfix -sweep
#   gc-background   GCPolicy = background: read all rows, wait GC_WAIT s, check; then gfix -sweep
#   gc-combined     GCPolicy = combined (Super's default): as gc-background
#   validate        gfix -v -full (without -n it repairs what it can), then gfix -sweep
#   mend            gfix -mend -full, then gfix -sweep
#   gbak            gbak -b $GBAK_OPTS, restore to a new file: check it, sweep it, check it;
#                   then gfix -sweep on the original
#   autosweep       sweep interval 20000 and no gfix -sweep: 20100 more transactions, then wait
#                   for the automatic sweep
#   compare         each of the steps above (but autosweep) on its own copy of the crashed file,
#                   gfix -sweep on the original; one line per round
# Environment (defaults): ROUNDS (10, about 1 min; about 1 round in 4 breaks), CLIENTS (20),
#   GOODS (10), ROWS_PER_CLIENT (500), ROW_BYTES (500: filler of a document row; wide rows mean
#   few rows per page), KILL_MIN_MS and KILL_MAX_MS (1000, 3000), GC_WAIT (10), GBAK_OPTS (e.g. -g),
#   VALIDATE=1 (count the swept-bit warnings of a read-only validation after each restart),
#   WORKDIR (a new folder in /tmp), KEEP=1 (keep WORKDIR).
# Needs Debian 12's firebird3.0-server and firebird3.0-utils; runs as root or a normal user and
# starts a server of its own on 127.0.0.1 (no system service is used).
# Exit status: 0 no check found a break, 1 some check found one, 2 the run itself failed.
set -euo pipefail

MODE=${1:-${MODE:-sweep}}
ROUNDS=${ROUNDS:-10}
CLIENTS=${CLIENTS:-20}
GOODS=${GOODS:-10}
ROWS_PER_CLIENT=${ROWS_PER_CLIENT:-500}
ROW_BYTES=${ROW_BYTES:-500}
KILL_MIN_MS=${KILL_MIN_MS:-1000}
KILL_MAX_MS=${KILL_MAX_MS:-3000}
GC_WAIT=${GC_WAIT:-10}
GBAK_OPTS=${GBAK_OPTS:-}
VALIDATE=${VALIDATE:-0}
KEEP=${KEEP:-0}

case "$MODE" in
    sweep | nosweep | killclients | gc-cooperative | gc-background | gc-combined | validate | mend | gbak | autosweep | compare) ;;
    *) sed -n '/^# usage/,/^# Exit/p' "$0" >&2; exit 2 ;;
esac
for tool in isql-fb gfix gbak fbstat fbsvcmgr /usr/sbin/firebird; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: install firebird3.0-server and firebird3.0-utils" >&2; exit 2; }
done

# As root, Firebird's client and server write to the system's /var/log/firebird: run in a mount
# namespace of our own, with a private folder mounted there.
if [ "$(id -u)" = 0 ] && [ -z "${SWEEP_AFTER_CRASH_NS:-}" ] && unshare -m true 2>/dev/null; then
    exec env SWEEP_AFTER_CRASH_NS=1 unshare -m --propagation private "$BASH" "$0" "$MODE"
fi

if [ -n "${WORKDIR:-}" ]; then mkdir -p "$WORKDIR"; else WORKDIR=$(mktemp -d /tmp/sweep-after-crash.XXXXXX); fi
WORKDIR=$(cd "$WORKDIR" && pwd)
FB=$WORKDIR/fb                       # the private server's configuration folder
DB=$WORKDIR/stock.fdb
PASSWORD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
(umask 077 && echo "$PASSWORD" >"$WORKDIR/password")   # for looking at a kept WORKDIR by hand
export FIREBIRD=$FB FIREBIRD_LOCK=$FB/lock FIREBIRD_TMP=$WORKDIR
PORT=
server_pid=
client_pids=()
status=0

cleanup() {
    local pid
    for pid in "${client_pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    [ -z "$server_pid" ] || stop_server
    if [ "$KEEP" = 1 ]; then echo "kept $WORKDIR"; else rm -rf "$WORKDIR"; fi
}
trap cleanup EXIT
trap 'echo "FAILED at line $LINENO" >&2; exit 2' ERR
fail() { echo "FAILED: $*" >&2; exit 2; }

# ---------------------------------------------------------------- the private server
listening() { (: <"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

write_config() {
    cat >"$FB/firebird.conf" <<EOF
RemoteServicePort = ${PORT:-0}
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $FB/security3.fdb
ServerMode = Super
$([ -z "${GC_POLICY:-}" ] || echo "GCPolicy = $GC_POLICY")
EOF
}

set_up_server() {
    mkdir -p "$FB/lock" "$FB/log"
    [ -z "${SWEEP_AFTER_CRASH_NS:-}" ] || mount --bind "$FB/log" /var/log/firebird
    cp /etc/firebird/3.0/plugins.conf /etc/firebird/3.0/fbintl.conf "$FB/"
    ln -s "$(dirname /usr/lib/*/firebird/3.0/intl/fbintl.conf)" "$FB/intl"   # fbintl.conf looks in $(root)/intl
    # The copies of mode compare that need a garbage collection policy of their own get an alias.
    cat >"$FB/databases.conf" <<EOF
security.db = $FB/security3.fdb
{
    RemoteAccess = false
}
copy-cooperative = $WORKDIR/copy-cooperative.fdb
{
    GCPolicy = cooperative
}
copy-background = $WORKDIR/copy-background.fdb
{
    GCPolicy = background
}
EOF
    write_config
    # The security database and its SYSDBA are made through the embedded engine, before the server runs.
    isql-fb -q -b >/dev/null <<EOF
CREATE DATABASE '$FB/security3.fdb';
INPUT /usr/share/firebird/3.0/security.sql;
EOF
    isql-fb -q -b -user SYSDBA "$FB/security3.fdb" >/dev/null <<EOF
CREATE USER SYSDBA PASSWORD '$PASSWORD' USING PLUGIN Srp;
COMMIT;
EOF
}

start_server() {
    write_config
    /usr/sbin/firebird >>"$WORKDIR/server.out" 2>&1 </dev/null &
    server_pid=$!
    for _ in $(seq 100); do
        sleep 0.1
        kill -0 "$server_pid" 2>/dev/null || return 1
        # Still alive a moment after the port answers: it is ours, not another run's.
        if listening "$PORT"; then sleep 0.3; kill -0 "$server_pid" 2>/dev/null && return 0; return 1; fi
    done
    return 1
}

kill_server() { kill -9 "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=; }

# Only used at the end: SIGTERM, and SIGKILL after 10 s (3.0.11 sometimes ignores SIGTERM).
stop_server() {
    kill "$server_pid" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}

# ---------------------------------------------------------------- helpers
# A database is named by its path or by an alias of databases.conf.
at() { echo "127.0.0.1/$PORT:$1"; }
sql() { isql-fb -q -b -user SYSDBA -password "$PASSWORD" "$(at "$1")"; }
# Prints the rows of query $2 on database $1, without headings.
query() { printf 'SET HEADING OFF;\n%s\n' "$2" | sql "$1" | awk 'NF'; }
gfix_() { gfix -user SYSDBA -password "$PASSWORD" "$@"; }

# Breaks of database $1 (see the top of this file).
breaks() {
    query "$1" "SELECT SUM(ABS(g.STOCK - g.START_STOCK - COALESCE(d.N, 0)))
  FROM GOODS g LEFT JOIN (SELECT GOODS_ID, COUNT(*) N FROM DOC_ROWS WHERE DONE = 't' GROUP BY GOODS_ID) d
  ON d.GOODS_ID = g.ID;" | awk '{ print $1 }'
}

# Prints check $1 and the breaks $2 it found, and notes them in the exit status.
note() { [ "$2" = 0 ] || status=1; echo "  $1 $2"; }

# OIT, OAT, OST and Next of database $1 as gstat -h shows them.
header() {
    fbstat -h -user SYSDBA -password "$PASSWORD" "$(at "$1")" |
        awk -F'\t+' '/Oldest transaction/ { t = $NF } /Oldest active/ { a = $NF } /Oldest snapshot/ { s = $NF }
                     /Next transaction/ { n = $NF } END { printf "OIT %s OAT %s OST %s Next %s", t, a, s, n }'
}

# Pointer pages whose bits disagree with their data pages, from a read-only (online) validation of
# database $1: "all/dangerous", dangerous being a pointer page saying swept of a page that is not.
swept_warnings() {
    fbsvcmgr "127.0.0.1/$PORT:service_mgr" -user SYSDBA -password "$PASSWORD" action_validate dbname "$1" |
        tee -a "$WORKDIR/validation.out" |
        awk -F'are not consistent' 'NF == 2 { all++; if ($1 ~ /swept/ && $2 !~ /swept/) bad++ }
                                    END { printf "%d/%d", all, bad }'
}

oldest_transaction() { query "$1" "SELECT MON\$OLDEST_TRANSACTION FROM MON\$DATABASE;" | awk '{ print $1 }'; }
next_transaction() { query "$1" "SELECT MON\$NEXT_TRANSACTION FROM MON\$DATABASE;" | awk '{ print $1 }'; }

# ---------------------------------------------------------------- database and load
create_database() {
    local rows=$((ROUNDS * CLIENTS * ROWS_PER_CLIENT))
    isql-fb -q -b >/dev/null <<EOF
CREATE DATABASE '$(at "$DB")' USER 'SYSDBA' PASSWORD '$PASSWORD';
CREATE TABLE GOODS (ID INTEGER NOT NULL PRIMARY KEY, START_STOCK INTEGER NOT NULL, STOCK INTEGER NOT NULL);
CREATE TABLE DOC_ROWS (ID INTEGER NOT NULL PRIMARY KEY, GOODS_ID INTEGER NOT NULL, QTY INTEGER NOT NULL,
  DONE CHAR(1), FILLER VARCHAR($ROW_BYTES));
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS DECLARE i INTEGER = 1;
BEGIN
  WHILE (i <= $GOODS) DO BEGIN INSERT INTO GOODS VALUES (:i, 1000, 1000); i = i + 1; END
  i = 1;
  -- The filler repeats a uuid: Firebird's run-length compression does not shrink it.
  WHILE (i <= $rows) DO BEGIN
    INSERT INTO DOC_ROWS VALUES (:i, MOD(:i * 7, $GOODS) + 1, 1, NULL, RPAD('', $ROW_BYTES, UUID_TO_CHAR(GEN_UUID())));
    i = i + 1;
  END
END^
SET TERM ;^
COMMIT;
EOF
}

# The isql script of client $2 (1..CLIENTS) in round $1: every CLIENTS-th row of the round's range
# (so that all clients write to the same pages), one transaction each.
client_script() {
    awk -v base=$((($1 - 1) * CLIENTS * ROWS_PER_CLIENT)) -v c="$2" -v n="$CLIENTS" -v rows="$ROWS_PER_CLIENT" 'BEGIN {
        print "SET TERM ^;"
        for (i = 0; i < rows; i++) {
            print "SET TRANSACTION READ COMMITTED RECORD_VERSION WAIT^"
            print "EXECUTE BLOCK AS DECLARE g INTEGER; DECLARE q INTEGER; DECLARE tries INTEGER = 0;"
            print "BEGIN"
            printf "  UPDATE DOC_ROWS SET DONE = '\''t'\'' WHERE ID = %d AND DONE IS NULL RETURNING GOODS_ID, QTY INTO :g, :q;\n", base + c + i * n
            # Firebird 3 read committed still fails a write that waited for a writer who then
            # committed (update conflict); the counter write is retried in the same transaction.
            print "  WHILE (g IS NOT NULL) DO BEGIN"
            print "    UPDATE GOODS SET STOCK = STOCK + :q WHERE ID = :g; g = NULL;"
            print "    WHEN ANY DO BEGIN tries = tries + 1; IF (tries > 1000) THEN EXCEPTION; END"
            print "  END"
            print "END^"
            print "COMMIT^"
        }
    }'
}

# For each client of round $1, the first row it had not flagged in database $2: the row of the
# transaction it was running at the kill.
in_flight_rows() {
    local base=$((($1 - 1) * CLIENTS * ROWS_PER_CLIENT))
    query "$2" "SELECT MIN(ID) FROM DOC_ROWS WHERE ID > $base AND ID <= $((base + CLIENTS * ROWS_PER_CLIENT))
  AND DONE IS NULL GROUP BY MOD(ID - $base - 1, $CLIENTS);" | awk '{ print $1 }' | paste -sd, -
}

# Rows of list $2 (ids) that are flagged in database $1, with the transaction that wrote them.
flagged_of() {
    [ -n "$2" ] || return 0
    query "$1" "SELECT ID || ' (tx ' || RDB\$RECORD_VERSION || ')' FROM DOC_ROWS WHERE DONE = 't' AND ID IN ($2);" |
        awk '{ $1 = $1; print }' | paste -sd' ' -
}

# Reads every record of both tables of database $1: a full scan visits each record's newest version.
read_all() {
    query "$1" "SELECT COUNT(*), MAX(GOODS_ID), MAX(DONE), MAX(FILLER) FROM DOC_ROWS; SELECT COUNT(*), MAX(STOCK) FROM GOODS;" >/dev/null
}

# Makes database $1 consistent again by moving START_STOCK, so that each round counts its own breaks.
rebase() {
    sql "$1" <<EOF >/dev/null
UPDATE GOODS SET START_STOCK = STOCK;
MERGE INTO GOODS g USING (SELECT GOODS_ID, COUNT(*) N FROM DOC_ROWS WHERE DONE = 't' GROUP BY GOODS_ID) d
  ON g.ID = d.GOODS_ID WHEN MATCHED THEN UPDATE SET START_STOCK = g.STOCK - d.N;
COMMIT;
EOF
}

# Starts $2 transactions (autonomous ones, inside one statement) in database $1.
make_transactions() {
    sql "$1" <<EOF >/dev/null
SET TERM ^;
EXECUTE BLOCK AS DECLARE i INTEGER = 0;
BEGIN WHILE (i < $2) DO BEGIN IN AUTONOMOUS TRANSACTION DO i = i + 1; END END^
SET TERM ;^
COMMIT;
EOF
}

# ---------------------------------------------------------------- steps after the restart
# Each works on database $1 and prints what the checks found. "result" gets the breaks of its
# last check (the one after the sweep).
step_sweep() {
    gfix_ -sweep "$(at "$1")"
    result=$(breaks "$1")
    note "after gfix -sweep ($(header "$1")): breaks" "$result"
}

step_read() {   # $2: seconds to wait for the background garbage collector
    read_all "$1"
    [ "$2" = 0 ] || sleep "$2"
    read_all "$1"
    note "after reading all rows ($(header "$1")): breaks" "$(breaks "$1")"
    step_sweep "$1"
}

step_repair() {   # $2: validate or mend
    local before
    before=$(swept_warnings "$1")
    # 3.0.11 takes -mend -full; it rejects -v -full -mend (incompatible switch combination).
    if [ "$2" = mend ]; then gfix_ -mend -full "$(at "$1")" >>"$WORKDIR/gfix.out" 2>&1 || echo "  gfix -mend -full failed, see gfix.out"
    else gfix_ -v -full "$(at "$1")" >>"$WORKDIR/gfix.out" 2>&1 || echo "  gfix -v -full failed, see gfix.out"; fi
    note "after gfix $([ "$2" = mend ] && echo -mend -full || echo -v -full) (swept-bit warnings all/dangerous: $before before, $(swept_warnings "$1") after): breaks" "$(breaks "$1")"
    step_sweep "$1"
}

step_gbak() {   # $2: extra gbak -b options
    local restored=$WORKDIR/restored.fdb r
    # shellcheck disable=SC2086
    gbak -b $2 -user SYSDBA -password "$PASSWORD" "$(at "$1")" "$WORKDIR/backup.fbk"
    gbak -c -user SYSDBA -password "$PASSWORD" "$WORKDIR/backup.fbk" "$(at "$restored")"
    r=$(breaks "$restored")
    note "restored from gbak -b $2: breaks" "$r"
    restored_breaks=$((restored_breaks + r))
    gfix_ -sweep "$(at "$restored")"
    r=$(breaks "$restored")
    note "restored, after gfix -sweep: breaks" "$r"
    restored_breaks=$((restored_breaks + r))
    rm -f "$WORKDIR/backup.fbk" "$restored"
    step_sweep "$1"
}

step_autosweep() {
    local oit
    oit=$(oldest_transaction "$1")
    make_transactions "$1" 20100
    for _ in $(seq 600); do
        [ "$(oldest_transaction "$1")" -gt "$oit" ] && break
        sleep 0.1
    done
    sleep 1
    result=$(breaks "$1")
    note "after 20100 more transactions ($(header "$1")): breaks" "$result"
}

# Mode compare: each step on its own copy of the crashed file (made while the server is down).
COMPARED="gc-cooperative gc-background validate mend gbak gbak-g"
copy_of() {
    case "$1" in
        gc-cooperative | gc-background) echo "copy-${1#gc-}" ;;   # an alias: its GCPolicy is set in databases.conf
        *) echo "$WORKDIR/copy-$1.fdb" ;;
    esac
}
copy_file() { case "$1" in copy-*) echo "$WORKDIR/$1.fdb" ;; *) echo "$1" ;; esac; }

run_step() {   # $1: step name, $2: database
    case "$1" in
        sweep | killclients) step_sweep "$2" ;;
        nosweep) result=$(breaks "$2") ;;
        gc-cooperative) step_read "$2" 0 ;;
        gc-background | gc-combined) step_read "$2" "$GC_WAIT" ;;
        validate | mend) step_repair "$2" "$1" ;;
        gbak) step_gbak "$2" "$GBAK_OPTS" ;;
        gbak-g) step_gbak "$2" -g ;;
        autosweep) step_autosweep "$2" ;;
    esac
}

# ---------------------------------------------------------------- the run
case "$MODE" in gc-*) GC_POLICY=${MODE#gc-} ;; esac
set_up_server
for PORT in $(seq 3200 3299); do
    listening "$PORT" && continue
    start_server && break
    kill -9 "$server_pid" 2>/dev/null || true
    server_pid=
    PORT=
done
[ -n "$PORT" ] || fail "no Firebird server came up; see $WORKDIR/server.out"

create_database
if [ "$MODE" = autosweep ]; then gfix_ -h 20000 "$(at "$DB")"; else gfix_ -h 0 "$(at "$DB")"; fi
# A first sweep marks the data pages swept, as on a database that has been swept before.
gfix_ -sweep "$(at "$DB")"
[ "$(breaks "$DB")" = 0 ] || fail "the new database does not check"

echo "Firebird $(isql-fb -z 2>/dev/null | awk '{ print $3 }'), mode $MODE, $ROUNDS rounds, $CLIENTS clients," \
    "$GOODS goods rows, document rows of $ROW_BYTES bytes, $(nproc) cores, $WORKDIR"
declare -A total
restored_breaks=0
for round in $(seq "$ROUNDS"); do
    for c in $(seq "$CLIENTS"); do client_script "$round" "$c" >"$WORKDIR/client$c.sql"; done
    first_tx=$(next_transaction "$DB")
    client_pids=()
    for c in $(seq "$CLIENTS"); do
        sql "$DB" <"$WORKDIR/client$c.sql" >"$WORKDIR/client$c.out" 2>&1 &
        client_pids+=($!)
    done
    delay=$((KILL_MIN_MS + RANDOM % (KILL_MAX_MS - KILL_MIN_MS + 1)))
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    running=0
    for pid in "${client_pids[@]}"; do ! kill -0 "$pid" 2>/dev/null || running=$((running + 1)); done
    if [ "$MODE" = killclients ]; then
        for pid in "${client_pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
        wait "${client_pids[@]}" 2>/dev/null || true
        sleep 1                                   # the server notices the lost connections
    else
        kill_server
        wait "${client_pids[@]}" 2>/dev/null || true
        if [ "$MODE" = compare ]; then
            for step in $COMPARED; do cp "$DB" "$(copy_file "$(copy_of "$step")")"; done
        fi
        start_server || fail "the server did not restart; see $WORKDIR/server.out"
    fi
    client_pids=()

    echo "round $round/$ROUNDS: killed at $delay ms, $running clients running, transactions from $first_tx"
    echo "  $([ "$MODE" = killclients ] && echo "after the kill" || echo "after restart"): $(header "$DB")$([ "$VALIDATE" = 1 ] && echo "; swept-bit warnings (all/dangerous) $(swept_warnings "$DB")")"
    rows=$(in_flight_rows "$round" "$DB")
    b1=$(breaks "$DB"); b2=$(breaks "$DB")
    echo "  checks: breaks $b1, $b2"
    [ "$b1$b2" = 00 ] || status=1
    if [ "$MODE" = compare ]; then
        # The details go to step.out; the line shows the breaks after each step's last check.
        run_step sweep "$DB" >>"$WORKDIR/step.out"
        line="  after the sweep: plain $result"
        total[sweep]=$((${total[sweep]:-0} + result))
        for step in $COMPARED; do
            copy=$(copy_of "$step")
            run_step "$step" "$copy" >>"$WORKDIR/step.out"
            line+=", $step $result"
            total[$step]=$((${total[$step]:-0} + result))
            rm -f "$(copy_file "$copy")"
        done
        echo "$line"
    else
        run_step "$MODE" "$DB"
        total[$MODE]=$((${total[$MODE]:-0} + result))
    fi
    if [ "$(breaks "$DB")" != 0 ]; then
        echo "  in-flight rows now flagged: $(flagged_of "$DB" "$rows")"
        rebase "$DB"
    fi
done
if [ "$MODE" = compare ]; then steps="sweep $COMPARED"; else steps=$MODE; fi
echo "total breaks after the last step: $(for k in $steps; do printf '%s %s, ' "$k" "${total[$k]}"; done | sed 's/, $//')"
case "$MODE" in compare | gbak) echo "breaks in the restored files: $restored_breaks" ;; esac
echo "exit status $status"
exit "$status"
