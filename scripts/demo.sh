#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: install what is needed, build
# orvik-convert, create the sample source database and a new target, convert
# the source into the target and print the run's summary.
#
#   scripts/demo.sh
#   ORVIK_CONVERT=/usr/bin/orvik-convert scripts/demo.sh
#
# Without ORVIK_CONVERT the demo builds orvik-convert in the build folder and
# runs that; with it, it runs the given program (the installed one) and
# builds nothing.
#
# Everything runs in embedded mode (no server): the databases are files in
# build/demo, opened by the Firebird engine inside isql-fb and inside
# orvik-convert. The engine gets a home of its own in build/demo/firebird
# (configuration, security database, lock directory), so nothing of the
# machine's Firebird installation is used or changed. Run it as root (the
# packages need it; so does the embedded engine on files of other users).
#
# The exit status is orvik-convert's: 0 when the conversion ended without
# an error.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# ORVIK_BUILD_DIR builds elsewhere (default: build/); ORVIK_DEMO_DIR puts the
# demo's files elsewhere (default: BUILD/demo).
BUILD=${ORVIK_BUILD_DIR:-$ROOT/build}
DEMO=$(realpath -m "${ORVIK_DEMO_DIR:-$BUILD/demo}")
CONVERT=${ORVIK_CONVERT:-}
FB_LIBDIR=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB_SECURITY_SQL=/usr/share/firebird/3.0/security.sql
FB_PLUGINS_CONF=/etc/firebird/3.0/plugins.conf
SYSTEM=DEMO
cd "$ROOT"

step() { printf '\n== %s\n' "$*"; }

step "dependencies"
"$ROOT/scripts/install-deps.sh"

if [[ -z $CONVERT ]]; then
    step "configure and build orvik-convert"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja
    cmake --build "$BUILD" --target orvik-convert
    # The build's own record of where it put the program.
    CONVERT=$(sed -n 's/^ORVIK_CONVERT_PROGRAM=//p' "$BUILD/orvik-paths.txt")
    [[ -x $CONVERT ]] || { echo "demo: orvik-convert was not built" >&2; exit 1; }
    echo "built $CONVERT"
else
    step "orvik-convert"
    [[ $CONVERT == */* ]] || CONVERT=$(command -v "$CONVERT" || true)
    [[ -n $CONVERT && -x $CONVERT ]] || { echo "demo: ORVIK_CONVERT names no program" >&2; exit 1; }
    CONVERT=$(realpath "$CONVERT")
    echo "using $CONVERT"
fi

step "embedded Firebird home"
# The engine reads its configuration from $FIREBIRD and keeps its locks in
# $FIREBIRD_LOCK; both are inherited by isql-fb and orvik-convert.
FB_HOME=$DEMO/firebird
rm -rf "$DEMO"
mkdir -p "$FB_HOME/lock" "$FB_HOME/intl"
cat >"$FB_HOME/firebird.conf" <<EOF
# Written by scripts/demo.sh: the demo's own security database.
SecurityDatabase = $FB_HOME/security3.fdb
EOF
cp "$FB_PLUGINS_CONF" "$FB_HOME/plugins.conf"
: >"$FB_HOME/databases.conf"
ln -sfn "$FB_LIBDIR/firebird.msg" "$FB_HOME/firebird.msg"
# Character sets other than NONE, ASCII, OCTETS and UTF8 (the target's
# ISO8859_1) come from intl/libfbintl.so, which must be a real file.
cp "$FB_LIBDIR/intl/libfbintl.so" "$FB_HOME/intl/libfbintl.so"
ln -sfn "$FB_LIBDIR/intl/fbintl.conf" "$FB_HOME/intl/fbintl.conf"
export FIREBIRD=$FB_HOME FIREBIRD_LOCK=$FB_HOME/lock
# Embedded connections ignore passwords; the target's users still get one.
export ISC_USER=SYSDBA ISC_PASSWORD=demo-password
{
    printf "create database '%s' user 'SYSDBA';\n" "$FB_HOME/security3.fdb"
    cat "$FB_SECURITY_SQL"
    printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "$ISC_PASSWORD"
} >"$FB_HOME/security.sql"
isql-fb -q -b -i "$FB_HOME/security.sql" </dev/null >"$FB_HOME/security.log" 2>&1 ||
    { cat "$FB_HOME/security.log" >&2; echo "demo: could not build the security database" >&2; exit 1; }
rm -f "$FB_HOME/security.sql"
echo "home $FB_HOME"

step "sample source database"
SOURCE=$DEMO/source.fdb
{
    printf "SET SQL DIALECT 3;\nCREATE DATABASE '%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;\n" "$SOURCE"
    cat "$ROOT/samples/sample_source.sql"
} >"$DEMO/source.sql"
isql-fb -q -b -i "$DEMO/source.sql" </dev/null
printf 'SELECT COUNT(*) AS CUSTOMERS, (SELECT COUNT(*) FROM PEDIDOS) AS ORDERS FROM CLIENTES;\n' |
    isql-fb -q -b "$SOURCE"
echo "created $SOURCE from samples/sample_source.sql"

step "settings"
# The window's settings file: host boxes empty (embedded), the databases in
# build/demo. The run's files (the change dictionary, its dump, the summary)
# live in the current folder, build/demo.
SETTINGS=$DEMO/orvik-demo.ini
TARGET=$DEMO/target.fdb
cat >"$SETTINGS" <<EOF
[Check]
DropSelected=1
ExecSelected=1
SuperAdmin=0
[Edit]
HostOrigem=
PathOrigem=$SOURCE
UsuarioOrigem=SYSDBA
HostDestino=
PathDestino=$TARGET
UsuarioDestino=SYSDBA
RecordsLog=100
DataTableName=TODAS
EOF
cat >"$DEMO/ChangeTypes$SYSTEM.txt" <<'EOF'
# The change dictionary of the demo: one |old|new| entry per line.
# None is needed for the sample database.
EOF
export ORVIK_SOURCE_PASSWORD=$ISC_PASSWORD ORVIK_TARGET_PASSWORD=$ISC_PASSWORD
cat "$SETTINGS"

step "new target database"
cd "$DEMO"
"$CONVERT" --settings "$SETTINGS" --system "$SYSTEM" --create-target

step "conversion"
status=0
"$CONVERT" --settings "$SETTINGS" --system "$SYSTEM" || status=$?

step "done"
echo "source:  $SOURCE"
echo "target:  $TARGET"
echo "summary: $DEMO/RunSummary$SYSTEM.txt"
echo "orvik-convert ended with exit status $status"
exit "$status"
