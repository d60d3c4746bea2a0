#!/usr/bin/env bash
# An administrator's first site, done as README.md's Installing, TLS, Firebird server and several
# servers sections say, command for command, on a fresh Debian 12 where this script may change
# anything (run it there as root: ../shared/tools/fresh-debian DIR bash tests/install/follow-readme.sh).
# Where README says `systemctl enable --now`, there is no systemd to run units here: the unit's
# ExecStart is started the way the unit starts it (its user, its folder, its one capability).
#   follow-readme.sh [--packages DIR]   DIR: tarvik and melnor .deb already built (else: built here)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
project="$PWD"
packages=""
[ "${1:-}" = --packages ] && packages="$2"
step() { printf '\033[1m==> %s\033[0m\n' "$*"; }
failed() { echo "FAIL: $*" >&2; exit 1; }
pids=()
guardian=/run/firebird3.0/fbguard.pid
# The servers this script started end with it, the Firebird server's guardian too (it stops its server).
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    [ -f "$guardian" ] && kill "$(cat "$guardian")" 2>/dev/null || true
}
trap cleanup EXIT

# What a real Debian machine has and a debootstrap root lacks: the host's names.
[ -f /etc/hosts ] || printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n' "$(hostname)" >/etc/hosts
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sudo openssl >/dev/null

if [ -z "$packages" ]; then
    step "Building the packages (README: Installing)"
    scripts/demo --setup-only >/tmp/setup.log 2>&1 || { tail -40 /tmp/setup.log; failed "scripts/demo --setup-only"; }
    (cd build && cpack >/tmp/cpack.log 2>&1) || { cat /tmp/cpack.log; failed cpack; }
    packages="$project/build"
fi
step "Installing the packages"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$packages"/tarvik_*.deb "$packages"/melnor_*.deb >/dev/null
getent passwd tarvik >/dev/null || failed "no user tarvik"

step "TLS: the CA, the server's certificate, a workstation's"
make_certificates=/usr/share/tarvik/make-certificates
# The server's name as the workstations use it; the host-name rule: it resolves to the server.
echo "127.0.0.1 tarvik.example" >>/etc/hosts
$make_certificates ~/warehouse-ca ca
$make_certificates ~/warehouse-ca server tarvik.example 127.0.0.1
$make_certificates ~/warehouse-ca client store1

step "Installing: the settings, the database, a user, the service"
PASSWORD=123456
(
    cd ~/warehouse-ca
    sudo install -o tarvik -g tarvik -m 600 server.pem server.key ca.pem crl.pem /etc/tarvik/
    sudo install -o tarvik -g tarvik -m 600 /dev/stdin /etc/tarvik/tarvik.ini <<'INI'
[Database]
Name=/var/lib/tarvik/warehouse.fdb

[Dispatcher]
Address=0.0.0.0
Port=211
CertificateFile=server.pem
KeyFile=server.key
CAFile=ca.pem
CRLFile=crl.pem

[Registry]
File=/var/lib/tarvik/registry.ini
INI
    sudo -u tarvik tarvik-db --config /etc/tarvik/tarvik.ini --demo-data
    printf '%s\n' "$PASSWORD" | sudo -u tarvik Tarvik --config /etc/tarvik/tarvik.ini --set-user 1001
)

# What `systemctl enable --now tarvik@NAME` or `tarvik` starts: ExecStart, as the unit's User, in its
# WorkingDirectory, with its AmbientCapabilities. Waits for the line of standard output.
start_unit() {
    local unit="$1" config="$2" folder="$3" out="/tmp/$1.out"
    mkdir -p "$folder" && chown tarvik:tarvik "$folder"
    (cd "$folder" && exec setpriv --reuid=tarvik --regid=tarvik --init-groups --inh-caps=+net_bind_service \
        --ambient-caps=+net_bind_service /usr/bin/Tarvik --no-window --config "$config" >"$out" 2>"/tmp/$unit.err") &
    pids+=($!)
    for _ in $(seq 100); do
        grep -q "Tarvik listens on" "$out" && return 0
        sleep 0.2
    done
    cat "/tmp/$unit.err" >&2
    failed "$unit does not listen"
}
start_unit tarvik /etc/tarvik/tarvik.ini /var/lib/tarvik
grep -q "Z Tarvik listens on 0.0.0.0:211$" /tmp/tarvik.out || failed "the service's line: $(cat /tmp/tarvik.out)"

step "A workstation: its login, [Server], its three files beside melnor.ini"
id store >/dev/null 2>&1 || useradd --create-home store
printf '%s\n' "$PASSWORD" | sudo -u store -H Melnor --set-login 1001
install -o store -g store -m 644 ~/warehouse-ca/ca.pem ~store/.config/melnor/ca.pem
install -o store -g store -m 600 ~/warehouse-ca/workstations/store1.pem ~/warehouse-ca/workstations/store1.key \
    ~store/.config/melnor/
sudo -u store -H sh -c 'cat >>~/.config/melnor/melnor.ini' <<'INI'

[Server]
Address=tarvik.example
Port=211
CAFile=ca.pem
CertificateFile=store1.pem
KeyFile=store1.key
INI
check() { sudo -u store -H Melnor --check 2>&1; }
said="$(check)" || failed "Melnor --check: $said"
echo "$said"
[[ "$said" == "Connected to 127.0.0.1:211 over TLS with the certificate "*"; the server lists "[1-9]*" goods"* ]] ||
    failed "Melnor --check: $said"

step "Revoking the workstation, with no restart"
$make_certificates ~/warehouse-ca revoke store1
install -o tarvik -g tarvik -m 644 ~/warehouse-ca/crl.pem /etc/tarvik/crl.pem
sleep 3 # Tarvik looks at its files at most every 2 s
said="$(check)" && failed "a revoked workstation was served: $said"
[[ "$said" == *"revoked"* ]] || failed "the revoked workstation was told: $said"
grep -q "read the certificate, key, CA and revocation list files anew" /tmp/tarvik.err ||
    failed "Tarvik did not say it read the list anew"
$make_certificates ~/warehouse-ca client store2
install -o store -g store -m 600 ~/warehouse-ca/workstations/store2.pem ~/warehouse-ca/workstations/store2.key \
    ~store/.config/melnor/
sudo -u store -H sed -i 's/store1\./store2./' ~store/.config/melnor/melnor.ini
said="$(check)" || failed "the new workstation certificate: $said"

step "With a Firebird server: SYSDBA's password file, a database user of Tarvik's own"
kill "${pids[@]}"
wait || true
pids=()
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends firebird3.0-server >/dev/null
[ -f /etc/firebird/3.0/SYSDBA.password ] || failed "no /etc/firebird/3.0/SYSDBA.password"
# What systemd starts for firebird3.0.service.
mkdir -p /run/firebird3.0 && chown firebird:firebird /run/firebird3.0
(: </dev/tcp/127.0.0.1/3050) 2>/dev/null && failed "something listens on 3050 already: no Firebird server of this system can start"
runuser -u firebird -- /usr/sbin/fbguard -pidfile "$guardian" -daemon -forever
for _ in $(seq 50); do (: </dev/tcp/127.0.0.1/3050) 2>/dev/null && break; sleep 0.2; done
DBPASSWORD=$(openssl rand -hex 16)
sudo sh -c '. /etc/firebird/3.0/SYSDBA.password && isql-fb -q -user "$ISC_USER" -password "$ISC_PASSWORD"' <<SQL
CREATE DATABASE 'localhost:/var/lib/firebird/3.0/data/setup.fdb';
CREATE USER TARVIK PASSWORD '$DBPASSWORD';
GRANT CREATE DATABASE TO USER TARVIK;
COMMIT;
DROP DATABASE;
SQL
[ ! -e /var/lib/firebird/3.0/data/setup.fdb ] || failed "the database made for the purpose stayed"

step "Several servers: tarvik@north and tarvik@south on one database"
sudo sed -i -e "s|^Name=.*|Name=localhost:/var/lib/firebird/3.0/data/warehouse.fdb\nUserName=TARVIK\nPassword=$DBPASSWORD|" \
    /etc/tarvik/tarvik.ini
sudo -u tarvik tarvik-db --config /etc/tarvik/tarvik.ini --demo-data
sudo install -o tarvik -g tarvik -m 600 /etc/tarvik/tarvik.ini /etc/tarvik/north.ini
sudo install -o tarvik -g tarvik -m 600 /etc/tarvik/tarvik.ini /etc/tarvik/south.ini
sudo sed -i 's/^Port=211$/Port=212/' /etc/tarvik/south.ini
start_unit tarvik@north /etc/tarvik/north.ini /var/lib/tarvik/north
start_unit tarvik@south /etc/tarvik/south.ini /var/lib/tarvik/south
for port in 211 212; do
    sudo -u store -H sed -i "s/^Port=.*/Port=$port/" ~store/.config/melnor/melnor.ini
    said="$(check)" || failed "Melnor --check on port $port: $said"
    [[ "$said" == "Connected to 127.0.0.1:$port over TLS"*" goods"* ]] || failed "Melnor --check on port $port: $said"
done
kill "${pids[@]}"
wait || true
pids=()

step "Upgrading, removing, purging"
chmod 0700 /etc/tarvik
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "$packages"/tarvik_*.deb >/dev/null
[ "$(stat -c %a /etc/tarvik)" = 700 ] || failed "an upgrade reset /etc/tarvik's mode"
[ -f /etc/tarvik/north.ini ] || failed "an upgrade took the settings"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tarvik >/dev/null
[ -f /etc/tarvik/north.ini ] || failed "a removal took the settings"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tarvik >/tmp/purge.log
grep -q "the warehouse's data stays in /var/lib/tarvik" /tmp/purge.log || failed "the purge did not say where the data stays"
[ ! -e /etc/tarvik ] || failed "the purge left /etc/tarvik"
! getent passwd tarvik >/dev/null || failed "the purge left the user tarvik"
[ "$(stat -c %U /var/lib/tarvik/warehouse.fdb)" = root ] || failed "the data kept is not root's"
echo "README's administrator's path works as it says."
