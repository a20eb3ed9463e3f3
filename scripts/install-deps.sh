#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# Does nothing when all of them are installed already. Needs root (or sudo).
set -euo pipefail

readonly PACKAGES=(
    # Firebird 3: server, isql-fb/gbak/fbsvcmgr, client library, headers
    firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
    # toolchain
    cmake ninja-build g++ pkg-config
    # libraries
    libgtest-dev libgmock-dev nlohmann-json3-dev libssl-dev libfmt-dev
    libsimpleini-dev libicu-dev
    # the run summary's JSON schema, checked by the runner's tests
    python3-jsonschema
    # the window
    qt6-base-dev qt6-base-dev-tools libqt6test6 libgl-dev qtkeychain-qt6-dev
    # headless screenshots of the window
    xvfb xauth imagemagick xdotool fonts-dejavu-core
    # the Debian package and its checks (scripts/check-package.sh)
    dpkg-dev file lintian desktop-file-utils man-db
)

missing=()
for package in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [[ $status == installed ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
    echo "install-deps: all ${#PACKAGES[@]} packages are installed"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if ((EUID != 0)); then
    command -v sudo >/dev/null || { echo "install-deps: error: run as root or install sudo" >&2; exit 1; }
    sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y \
    -o DPkg::Lock::Timeout=600 "${missing[@]}" </dev/null
echo "install-deps: done"
