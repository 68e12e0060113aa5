#!/usr/bin/env bash
# The libraries tssim-sweep.exe links that Debian has no mingw build of,
# built for 64-bit Windows from Debian's own source packages: SQLite (its
# amalgamation, made from the source as upstream makes it) and
# libxlsxwriter, each the version the Linux build links. zlib is Debian's
# mingw package (libz-mingw-w64-dev).
#   scripts/windows-deps.sh PREFIX
# PREFIX gets include/, lib/ and licences/; a second call with the same
# versions does nothing. The sources come through a deb-src entry of the
# script's own, in a scratch apt state: the machine's apt configuration is
# left as it is.
set -euo pipefail
prefix="$1"
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
sqlite_version="$(dpkg-query -W -f='${source:Version}' libsqlite3-dev)"
xlsx_version="$(dpkg-query -W -f='${source:Version}' libxlsxwriter-dev)"
stamp="sqlite3 $sqlite_version, libxlsxwriter $xlsx_version"
if [ -f "$prefix/stamp" ] && [ "$(cat "$prefix/stamp")" = "$stamp" ]; then exit 0; fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
# The suites the machine's own entries name, as deb-src.
suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
cat >"$work/sources.list" <<EOF
deb-src http://deb.debian.org/debian $suite main
deb-src http://deb.debian.org/debian-security $suite-security main
deb-src http://deb.debian.org/debian $suite-updates main
EOF
apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
             -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
             -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
echo "windows-deps: fetching the sources of sqlite3 $sqlite_version and libxlsxwriter $xlsx_version"
apt-get "${apt_options[@]}" -qq update
(cd "$work/src" && apt-get "${apt_options[@]}" -qq source --download-only \
  "sqlite3=$sqlite_version" "libxlsxwriter=$xlsx_version" >/dev/null)

# SQLite: the amalgamation (sqlite3.c) from the upstream source, compiled
# with the options the Linux build's SQLite has that matter to a study.
tar -xf "$work/src"/sqlite3_*.orig.tar.xz -C "$work"
sqlite_src="$(echo "$work"/sqlite3-*/)"
(cd "$sqlite_src" && ./configure --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/licences"
cp "$sqlite_src/sqlite3.h" "$sqlite_src/sqlite3ext.h" "$prefix/include/"
x86_64-w64-mingw32-gcc-posix -O2 -c "$sqlite_src/sqlite3.c" -o "$work/sqlite3.o" \
  -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_FOREIGN_KEYS=0
x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
cp /usr/share/doc/libsqlite3-dev/copyright "$prefix/licences/sqlite3.txt"

# libxlsxwriter, with its own minizip and Debian's mingw zlib.
tar -xf "$work/src"/libxlsxwriter_*.orig.tar.gz -C "$work"
xlsx_src="$(echo "$work"/libxlsxwriter-*/)"
here="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$xlsx_src" -B "$work/xlsx-build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POLICY_DEFAULT_CMP0077=NEW >/dev/null
cmake --build "$work/xlsx-build" -j"$(nproc)" >/dev/null
cmake --install "$work/xlsx-build" >/dev/null
cp /usr/share/doc/libxlsxwriter-dev/copyright "$prefix/licences/libxlsxwriter.txt"
echo "$stamp" >"$prefix/stamp"
echo "windows-deps: $stamp in $prefix"
