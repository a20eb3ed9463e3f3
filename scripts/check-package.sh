#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks it the way a
# user meets it: installed into a clean root of its own.
#
#   scripts/check-package.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/ and must hold a complete build. The steps:
# cpack writes BUILD_DIR/package/orvik-converter_<version>_<arch>.deb; its
# name, version and dependencies are checked (dpkg-deb -I, and
# apt-get install --simulate resolves them on this machine); lintian must
# report no error; the package is unpacked with dpkg-deb -x into a new
# temporary folder standing for /, and from there: the desktop entry is
# validated, the programs find every library they link, orvik-convert --help
# runs, man -l shows the installed manual page, the installed completion
# completes with the installed program, and scripts/demo.sh converts the
# sample database with the installed orvik-convert. Nothing is installed on
# the machine itself.
#
# The exit status is 0 when every check passed.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath "${1:-$ROOT/build}")
PACKAGE_DIR=$BUILD/package

say() { printf 'check-package: %s\n' "$*"; }
die() { say "error: $*" >&2; exit 1; }
step() { printf '\n== %s\n' "$*"; }

for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate man gzip; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done
[[ -f $BUILD/CPackConfig.cmake ]] || die "no configured build in $BUILD"

WORK=$(mktemp -d /tmp/orvik-package-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

step "package"
rm -f "$PACKAGE_DIR"/*.deb
(cd "$BUILD" && cpack --config CPackConfig.cmake) >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log" >&2; die "cpack failed"; }
debs=("$PACKAGE_DIR"/*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || die "cpack made no single .deb in $PACKAGE_DIR"
DEB=${debs[0]}
say "built $DEB"

step "name, version and dependencies"
field() { dpkg-deb -f "$DEB" "$1"; }
version=$(field Version)
arch=$(dpkg --print-architecture)
dpkg --validate-version "$version" || die "'$version' is no valid Debian version"
project_version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")
[[ $version == "$project_version" ]] || die "package version $version is not the project's $project_version"
[[ $(basename "$DEB") == "orvik-converter_${version}_${arch}.deb" ]] || die "unexpected file name $(basename "$DEB")"
[[ $(field Package) == orvik-converter && $(field Architecture) == "$arch" ]] || die "wrong package or architecture"
depends=$(field Depends)
say "Depends: $depends"
say "Recommends: $(field Recommends)"
# ICU comes through libsimpleini1, the only library that links it.
for dependency in libfbclient2 firebird3.0-utils libqt6widgets6 libqt6gui6 libqt6core6 libfmt9 libssl3 \
    libsimpleini1 libqt6keychain1 libstdc++6 libc6; do
    [[ ", $depends," == *", $dependency"[\ ,]* ]] || die "Depends lacks $dependency"
done
apt-get install --simulate "$DEB" >"$WORK/simulate.log" 2>&1 ||
    { cat "$WORK/simulate.log" >&2; die "apt cannot install the package's dependencies"; }
say "apt-get install --simulate: the dependencies resolve"

step "lintian"
lintian_status=0
lintian --fail-on error --display-info "$DEB" >"$WORK/lintian.log" 2>&1 || lintian_status=$?
cat "$WORK/lintian.log"
((lintian_status == 0)) || die "lintian reports errors"
say "lintian: no errors ($(grep -c '^W:' "$WORK/lintian.log" || true) warnings)"

step "unpacked into a clean root"
FAKE_ROOT=$WORK/root
mkdir "$FAKE_ROOT"
dpkg-deb -x "$DEB" "$FAKE_ROOT"
for path in usr/bin/orvik-console usr/bin/orvik-convert \
    usr/share/man/man1/orvik-convert.1.gz usr/share/man/man1/orvik-console.1.gz \
    usr/share/applications/orvik-console.desktop \
    usr/share/icons/hicolor/16x16/apps/orvik-converter.png \
    usr/share/icons/hicolor/48x48/apps/orvik-converter.png \
    usr/share/icons/hicolor/256x256/apps/orvik-converter.png \
    usr/share/bash-completion/completions/orvik-convert \
    usr/share/doc/orvik-converter/copyright usr/share/doc/orvik-converter/changelog.gz \
    usr/share/doc/orvik-converter/examples/sample_source.sql \
    usr/share/doc/orvik-converter/examples/orvik-console.ini \
    usr/share/doc/orvik-converter/examples/ChangeTypesERP.txt; do
    [[ -f $FAKE_ROOT/$path ]] || die "the package lacks /$path"
done
desktop-file-validate "$FAKE_ROOT/usr/share/applications/orvik-console.desktop" ||
    die "the desktop entry is not valid"
for program in orvik-console orvik-convert; do
    if ldd "$FAKE_ROOT/usr/bin/$program" | grep 'not found'; then
        die "$program misses libraries"
    fi
done
say "files, desktop entry and libraries: fine"

CONVERT=$FAKE_ROOT/usr/bin/orvik-convert
"$CONVERT" --help >"$WORK/help.txt" || die "orvik-convert --help failed"
grep -q '^usage: orvik-convert' "$WORK/help.txt" || die "orvik-convert --help shows no usage line"
say "orvik-convert --help: fine"

MANPAGER=cat MANWIDTH=80 man -l "$FAKE_ROOT/usr/share/man/man1/orvik-convert.1.gz" >"$WORK/man.txt" 2>"$WORK/man.err" ||
    { cat "$WORK/man.err" >&2; die "man -l failed on the installed page"; }
grep -q 'orvik-convert' "$WORK/man.txt" && grep -q -- '--settings' "$WORK/man.txt" ||
    die "the installed manual page shows no options"
say "man -l orvik-convert.1.gz: $(wc -l <"$WORK/man.txt") lines"

# shellcheck disable=SC2016  # expanded by the inner bash
completed=$(bash -c 'source "$1"; COMP_WORDS=("$2" --kinds tables,-da); COMP_CWORD=2; _orvik_convert
                     printf "%s\n" "${COMPREPLY[@]}"' completion \
    "$FAKE_ROOT/usr/share/bash-completion/completions/orvik-convert" "$CONVERT")
[[ $completed == "tables,-data" ]] || die "the installed completion gave '$completed' for --kinds tables,-da"
say "bash completion: fine"

step "the demo with the installed orvik-convert"
ORVIK_CONVERT=$CONVERT ORVIK_DEMO_DIR=$WORK/demo "$ROOT/scripts/demo.sh" || die "the demo failed"

step "done"
say "$DEB passed every check"
