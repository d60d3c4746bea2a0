# Shared by the set-up commands: installing what is missing, configuring and building.
# Sourced, not run.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Debian packages the build, the tests and the demo need. fonts-liberation: faces with the metrics of
# Arial and Arial Narrow, which the windows are laid out in. qt6-charts-dev: the chart of Melnor's goods
# history, with libqt6opengl6-dev, which its CMake package needs and Debian's does not bring. dpkg-dev
# and file: cpack's Debian packages (dpkg-shlibdeps finds their dependencies, file tells it which files
# are programs). systemd: systemd-analyze, which the packages' test checks the service units with.
# poppler-utils: pdftotext and pdftoppm, which read printed documents back in the tests.
packages=(g++ cmake make qt6-base-dev qt6-charts-dev libqt6opengl6-dev firebird-dev libfbclient2
          firebird3.0-server-core libssl-dev openssl firebird3.0-utils libsodium-dev fonts-liberation dpkg-dev file
          systemd poppler-utils)

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

install_missing_packages() {
    local missing=() p
    for p in "${packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local run=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            run=(sudo)
        else
            echo "These Debian packages are missing: ${missing[*]}" >&2
            echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
            exit 1
        fi
    fi
    say "Installing ${missing[*]}"
    "${run[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build_project DIR [cmake options...] [--target TARGET...]; warnings are errors here, as in CI.
# Debug information is line tables only (-g1): backtraces keep their files and lines, and the build
# takes a third less time than with full information. OPTIMISE sets the level (-O2 unless given).
# The libraries and programs build as unity builds (a few files compiled as one): on two cores the
# suite's build from nothing took 165 s so, 197 s file by file.
build_project() {
    local dir="$1" options=() targets=()
    shift
    while [ $# -gt 0 ] && [ "$1" != --target ]; do
        options+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift && targets=(--target "$@")
    say "Building in $dir"
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=${OPTIMISE:--O2} -g1 -DNDEBUG" -DWARNINGS_AS_ERRORS=ON -DCMAKE_UNITY_BUILD=ON \
        "${options[@]}" >/dev/null
    cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
}
