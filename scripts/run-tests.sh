#!/usr/bin/env bash
# Builds the project and runs every test against a private Firebird server.
#
#   scripts/run-tests.sh [extra ctest arguments]
#
# Installs the Debian packages (scripts/install-deps.sh), configures and builds
# in build/, starts a private server in build/fbtest (scripts/fbserver.sh),
# runs ctest and stops the server again, also when something fails.
# The exit status is ctest's (or that of the step that failed before it).
# ORVIK_TEST_JOBS sets ctest's parallelism (default 2).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build
FB_HOME=$BUILD/fbtest
cd "$ROOT"

step() { printf '\n== %s\n' "$*"; }

step "dependencies"
"$ROOT/scripts/install-deps.sh"

step "configure"
cmake -S "$ROOT" -B "$BUILD" -G Ninja

step "build"
cmake --build "$BUILD"

step "test server"
server_pid=""
# shellcheck disable=SC2317  # invoked by the EXIT trap
stop_server() {
    local status=$?
    if [[ -n $server_pid ]]; then
        "$ROOT/scripts/fbserver.sh" stop "$FB_HOME" || true
        # Should stop have failed, end the server started here by its PID.
        if kill -0 "$server_pid" 2>/dev/null &&
            [[ $(readlink "/proc/$server_pid/exe" 2>/dev/null) == /usr/sbin/firebird ]]; then
            echo "run-tests: killing server $server_pid" >&2
            kill -KILL "$server_pid" 2>/dev/null || true
        fi
    fi
    return "$status"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
"$ROOT/scripts/fbserver.sh" start "$FB_HOME"
server_pid=$(<"$FB_HOME/firebird.pid")
set -a
# shellcheck source=/dev/null
source "$FB_HOME/env"
set +a

step "tests"
status=0
ctest --test-dir "$BUILD" --output-on-failure --timeout 600 -j "${ORVIK_TEST_JOBS:-2}" "$@" || status=$?
exit "$status"
