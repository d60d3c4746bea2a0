#!/usr/bin/env bash
# The server package's maintainer scripts, run by dpkg itself on a root of their own, without chroot
# (DPKG_ROOT tells the scripts where): installing makes the user and the folders; an upgrade keeps
# what the administrator set and restarts the servers that run; removing stops them and keeps the
# settings; purging takes the settings, the user and the units' links, and keeps the data.
# systemd cannot run here: the scripts' calls on systemctl are written down and checked instead.
#   test_lifecycle.sh TARVIK_DEB WORK_DIR
set -euo pipefail
deb="$1" work="$2"
root="$work/root" log="$work/systemctl.log"
failed() { echo "FAIL (lifecycle): $*" >&2; exit 1; }

# A user namespace that maps root alone (unshare -r) cannot give files to the service's user.
mkdir -p "$work"
if ! chown 4242:4242 "$work" 2>/dev/null; then
    echo "SKIP (lifecycle): files cannot be given to other users here (run as root, or in a user namespace that maps them)"
    exit 0
fi
mkdir -p "$root"/var/lib/dpkg/{info,updates,triggers} "$root/run/systemd/system" \
    "$root/etc/systemd/system/multi-user.target.wants" "$work/bin"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\n' >"$root/etc/group"
printf 'root:*:19000:0:99999:7:::\n' >"$root/etc/shadow"
printf 'root:*::\n' >"$root/etc/gshadow"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$log" >"$work/bin/systemctl"
chmod 755 "$work/bin/systemctl"
: >"$log"

run_dpkg() {
    PATH="$work/bin:$PATH" dpkg --root="$root" --force-script-chrootless --force-not-root --force-depends \
        --log=/dev/null "$@" >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; failed "dpkg $*"; }
}
owner() { stat -c '%u:%g %a' "$root/$1"; }
number() { awk -F: '$1 == "tarvik" { print $3 }' "$root/etc/$1"; }
status() { dpkg --root="$root" -s tarvik 2>/dev/null | sed -n 's/^Status: //p'; }

run_dpkg -i "$deb"
uid="$(number passwd)" gid="$(number group)"
[ -n "$uid" ] && [ -n "$gid" ] || failed "no tarvik user and group made"
grep -q '^tarvik:[^:]*:[0-9]*:[0-9]*:[^:]*:/var/lib/tarvik:/usr/sbin/nologin$' "$root/etc/passwd" ||
    failed "the tarvik user is not as a service's: $(grep ^tarvik: "$root/etc/passwd")"
[ "$(owner etc/tarvik)" = "0:$gid 750" ] || failed "/etc/tarvik made as $(owner etc/tarvik)"
[ "$(owner var/lib/tarvik)" = "$uid:$gid 750" ] || failed "/var/lib/tarvik made as $(owner var/lib/tarvik)"
grep -q 'try-restart\|stop' "$log" && failed "a first installation restarted or stopped something: $(cat "$log")"

# The administrator's settings, data and choices, as the README has them.
chmod 0700 "$root/etc/tarvik"
echo '[Database]' >"$root/etc/tarvik/tarvik.ini"
echo 'the warehouse' >"$root/var/lib/tarvik/warehouse.fdb"
chown "$uid:$gid" "$root/var/lib/tarvik/warehouse.fdb"
ln -s /usr/lib/systemd/system/tarvik.service "$root/etc/systemd/system/multi-user.target.wants/tarvik.service"
ln -s /usr/lib/systemd/system/tarvik@.service "$root/etc/systemd/system/multi-user.target.wants/tarvik@north.service"

: >"$log"
run_dpkg -i "$deb"
grep -qx "try-restart tarvik.service tarvik@\*.service" "$log" || failed "an upgrade did not restart the servers: $(cat "$log")"
grep -q '^stop' "$log" && failed "an upgrade stopped the servers: $(cat "$log")"
[ "$(owner etc/tarvik)" = "0:$gid 700" ] || failed "an upgrade set /etc/tarvik to $(owner etc/tarvik)"
[ "$(number passwd)" = "$uid" ] || failed "an upgrade made the user anew"

: >"$log"
run_dpkg -r tarvik
grep -qx "stop tarvik.service tarvik@\*.service" "$log" || failed "a removal did not stop the servers: $(cat "$log")"
[ "$(status)" = "deinstall ok config-files" ] || failed "after a removal dpkg says \"$(status)\", not config-files"
[ ! -e "$root/usr/bin/Tarvik" ] || failed "a removal left the program"
[ -f "$root/etc/tarvik/tarvik.ini" ] || failed "a removal took the settings"

run_dpkg -P tarvik
[ -z "$(status)" ] || failed "after a purge dpkg still knows tarvik: $(status)"
[ ! -e "$root/etc/tarvik" ] || failed "a purge left /etc/tarvik"
! grep -q '^tarvik:' "$root/etc/passwd" "$root/etc/group" "$root/etc/shadow" "$root/etc/gshadow" ||
    failed "a purge left the user or the group"
[ -z "$(find "$root/etc/systemd/system" -name 'tarvik*')" ] || failed "a purge left the units' links"
[ "$(cat "$root/var/lib/tarvik/warehouse.fdb")" = 'the warehouse' ] || failed "a purge took the data"
[ "$(stat -c %u:%g "$root/var/lib/tarvik/warehouse.fdb")" = 0:0 ] || failed "the data kept is not root's"
grep -q "the warehouse's data stays in /var/lib/tarvik" "$work/dpkg.log" || failed "a purge does not say where the data stays"
echo "Installing, upgrading, removing and purging the server package work as they should."
