#!/usr/bin/env bash
# The packages: cpack makes tarvik and melnor; their control data names what the programs need, they
# hold what an installation needs, and the programs unpacked from them run: Tarvik --help, tarvik-db
# makes a demo database, Tarvik serves it as a service and with its window on the offscreen platform,
# and Melnor starts. The units pass systemd-analyze's verify and its security review; Tarvik serves
# under the unit's restrictions of /proc and of writable code (serve_restricted.sh); the maintainer
# scripts install, upgrade, remove and purge (test_lifecycle.sh).
#   test_packages.sh CPACK CPACK_CONFIG SOURCE_DIR CLIENT
set -euo pipefail
cpack="$1" config="$2" source="$3" client="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
failed() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; failed "cpack"; }
tarvik_deb="$(ls "$work"/out/tarvik_*.deb)"
melnor_deb="$(ls "$work"/out/melnor_*.deb)"

# The control data: the package, and what it depends on.
control() { dpkg-deb -f "$1" "$2"; }
[ "$(control "$tarvik_deb" Package)" = tarvik ] || failed "the server package is not called tarvik"
[ "$(control "$melnor_deb" Package)" = melnor ] || failed "the client package is not called melnor"
depends_on() {
    local deb="$1" package
    shift
    local depends=", $(control "$deb" Depends),"
    for package in "$@"; do
        [[ "$depends" =~ [,\ ]$package[\ ,] ]] || failed "$(basename "$deb") does not depend on $package: $depends"
    done
}
depends_on "$tarvik_deb" libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libsodium23 libfbclient2 \
    firebird3.0-server-core passwd
depends_on "$melnor_deb" libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6charts6 libqt6printsupport6 \
    libsodium23
# Printing is the client's alone: the server brings no print system with it.
[[ "$(control "$tarvik_deb" Depends)" != *printsupport* ]] || failed "the server package depends on Qt Print Support"
for script in postinst prerm postrm; do
    dpkg-deb -I "$tarvik_deb" "$script" >/dev/null || failed "the server package has no $script"
done

# The contents.
contains() {
    local deb="$1" path listing
    shift
    listing="$(dpkg-deb -c "$deb" | awk '{print $6}')"
    for path in "$@"; do
        grep -qx "\./$path" <<<"$listing" || failed "$(basename "$deb") lacks $path"
    done
}
contains "$tarvik_deb" usr/bin/Tarvik usr/bin/tarvik-db usr/share/tarvik/schema.sql usr/share/tarvik/demo.sql usr/share/tarvik/make-certificates \
    usr/lib/systemd/system/tarvik.service usr/lib/systemd/system/tarvik@.service usr/share/doc/tarvik/README.md \
    usr/share/doc/tarvik/settings.md
contains "$melnor_deb" usr/bin/Melnor usr/share/applications/melnor.desktop \
    usr/share/icons/hicolor/scalable/apps/melnor.svg
if dpkg-deb -c "$melnor_deb" | grep -q 'Tarvik\|tarvik-db'; then failed "the client package holds the server"; fi

root="$work/root"
dpkg-deb -x "$tarvik_deb" "$root"
dpkg-deb -x "$melnor_deb" "$root"
cmp -s "$root/usr/share/tarvik/schema.sql" "$source/db/schema.sql" || failed "the packaged schema is not db/schema.sql"
grep -qx 'ExecStart=/usr/bin/Tarvik --no-window --config /etc/tarvik/tarvik.ini' \
    "$root/usr/lib/systemd/system/tarvik.service" || failed "the unit does not start the service mode"
# An instance of the template: its own settings and state folder, the rest as the plain unit has it.
grep -qx 'ExecStart=/usr/bin/Tarvik --no-window --config /etc/tarvik/%i.ini' \
    "$root/usr/lib/systemd/system/tarvik@.service" || failed "the template does not take the instance's settings"
diff <(grep -v '^#\|^Description=\|^ExecStart=\|^StateDirectory=\|^WorkingDirectory=' "$root/usr/lib/systemd/system/tarvik.service") \
    <(grep -v '^#\|^Description=\|^ExecStart=\|^StateDirectory=\|^WorkingDirectory=' "$root/usr/lib/systemd/system/tarvik@.service") >/dev/null ||
    failed "the template differs from the plain unit beyond its instance's lines"
grep -qx 'Exec=Melnor' "$root/usr/share/applications/melnor.desktop" || failed "the menu entry does not start Melnor"
# systemd's own checks of both units (an instance for the template), on the unpacked root with this
# system's targets: every line understood, the program there, and an exposure no worse than 2.0.
units="$root/usr/lib/systemd/system"
cp -n /usr/lib/systemd/system/*.target /usr/lib/systemd/system/*.slice "$units/"
for unit in tarvik.service tarvik@north.service; do
    said="$(systemd-analyze verify --root="$root" "$unit" 2>&1)" || failed "systemd-analyze verify $unit: $said"
    [ -z "$said" ] || failed "systemd-analyze verify $unit: $said"
    systemd-analyze security --offline=yes --root="$root" --threshold=20 "$unit" >"$work/security.txt" 2>&1 ||
        { cat "$work/security.txt" >&2; failed "$unit is exposed more than 2.0"; }
done

bin="$root/usr/bin"
"$bin/Tarvik" --help | grep -q -- --no-window || failed "Tarvik --help does not name --no-window"

# A demo database made by the unpacked tarvik-db, served by the unpacked Tarvik.
port="$(perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1")->sockport')"
umask 077
cat >"$work/tarvik.ini" <<INI
[Database]
Name=$work/warehouse.fdb

[Dispatcher]
Address=127.0.0.1
Port=$port

[Registry]
File=$work/registry.ini
INI
"$bin/tarvik-db" --config "$work/tarvik.ini" --demo-data >"$work/db.log" 2>&1 || { cat "$work/db.log" >&2; failed "tarvik-db"; }
[ -s "$work/warehouse.fdb" ] || failed "tarvik-db made no database"

printf '[Server]\nAddress=127.0.0.1\nPort=%s\n' "$port" >"$work/workstation.ini"

# serve NAME ENVIRONMENT ARGUMENTS...: starts the unpacked Tarvik under `env ENVIRONMENT`, waits until it
# listens, serves Melnor's check, stops it with SIGTERM and expects exit code 0.
serve() {
    local name="$1" environment="$2" pid status=0
    shift 2
    # shellcheck disable=SC2086 # the environment's words are env's arguments
    env $environment "$bin/Tarvik" --config "$work/tarvik.ini" "$@" >"$work/$name.out" 2>"$work/$name.err" &
    pid=$!
    pids+=("$pid")
    for _ in $(seq 200); do
        grep -q "Tarvik listens on 127.0.0.1:$port" "$work/$name.out" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "Tarvik listens on 127.0.0.1:$port" "$work/$name.out" || { cat "$work/$name.err" >&2; failed "$name does not listen"; }
    # The unpacked Melnor's check: a session, and the demo's lists fetched through it.
    "$bin/Melnor" --config "$work/workstation.ini" --check >"$work/$name.check" 2>&1 ||
        { cat "$work/$name.check" >&2; failed "Melnor --check against $name"; }
    grep -q "^Connected to 127.0.0.1:$port over plain TCP; the server lists [1-9][0-9]* goods" "$work/$name.check" ||
        { cat "$work/$name.check" >&2; failed "Melnor --check said no lists from $name"; }
    kill -TERM "$pid"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat "$work/$name.err" >&2; failed "$name ended with $status on SIGTERM"; }
    grep -q "stopping on signal 15" "$work/$name.err" || failed "$name did not say it stopped"
}
serve service "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM" --no-window
# Its messages name the certificate script where the package put it.
sed 's/^Address=127.0.0.1$/Address=0.0.0.0/' "$work/tarvik.ini" >"$work/open.ini"
if "$bin/Tarvik" --no-window --config "$work/open.ini" >/dev/null 2>"$work/open.err"; then failed "Tarvik served plain TCP on 0.0.0.0"; fi
grep -qF "($root/usr/share/tarvik/make-certificates makes them)" "$work/open.err" ||
    { cat "$work/open.err" >&2; failed "the refusal of plain TCP does not name the installed make-certificates"; }
serve window "QT_QPA_PLATFORM=offscreen"
if [ "$(uname -m)" != x86_64 ] || ! unshare -rmpf --mount-proc true 2>/dev/null; then
    echo "SKIP (restricted): no PID and mount namespaces of our own here, or not x86-64"
else
    unshare -rmpf --mount-proc bash "$here/serve_restricted.sh" "$bin/Tarvik" "$work/tarvik.ini" "$port" "$client" "$work"
fi
bash "$here/test_lifecycle.sh" "$tarvik_deb" "$work/lifecycle"

# Melnor: a login set in a settings file of its own, then its windows on the offscreen platform for a
# moment; it must still be running.
printf '123456\n' | "$bin/Melnor" --config "$work/melnor.ini" --set-login 1001 >/dev/null ||
    failed "Melnor --set-login"
grep -q '^LoginID=1001' "$work/melnor.ini" || failed "Melnor wrote no login"
"$bin/Melnor" --help | grep -q -- --set-login || failed "Melnor --help does not print its usage"
# Qt's own options are Melnor's too.
"$bin/Melnor" -platform offscreen --config "$work/melnor.ini" >"$work/melnor.out" 2>&1 &
melnor=$!
pids+=("$melnor")
sleep 2
kill -0 "$melnor" 2>/dev/null || { cat "$work/melnor.out" >&2; failed "Melnor ended at once"; }
kill -TERM "$melnor"
wait "$melnor" 2>/dev/null || true
echo "The packages hold what they should, and their programs run."
