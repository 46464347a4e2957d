#!/usr/bin/env bash
# Makes SQLite's amalgamation (sqlite3.c, sqlite3.h) for the static Windows build, from Debian's
# own sqlite3 source package:
#
#   bash tools/fetch-sqlite-source.sh DEST
#
# gives DEST/amalgamation/sqlite3.c and sqlite3.h, which cmake/TarvoldSqlite.cmake compiles into
# the Windows programs with mingw-w64. Nothing of the system's apt setup changes: the source
# indexes (deb-src) of the Debian archives that the system already uses go into DEST/apt, and
# `apt-get source` fetches the package with them. apt checks the .dsc and the tarballs against
# the signed index, dpkg-source checks the tarballs against the .dsc's checksums and applies
# Debian's patches, and the upstream tarball must also have the SHA-256 kept in
# tools/sqlite-source.sha256, so that the Windows build always carries the SQLite that was
# reviewed. The amalgamation is then made from the patched tree by SQLite's own build (tclsh).
#
# Run again, it does nothing while DEST holds what the kept hash names. Needs dpkg-dev, tcl,
# xz-utils and a host compiler (tools/build-windows.sh installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=${1:?usage: fetch-sqlite-source.sh DEST}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

read -r want_sha256 tarball <"$here/sqlite-source.sha256"
package=sqlite3

stamp=$dest/amalgamation/source.stamp
if [ -f "$stamp" ] && [ -f "$dest/amalgamation/sqlite3.c" ] &&
    grep -qx "$want_sha256  $tarball" "$stamp"; then
    echo "fetch-sqlite-source: $dest/amalgamation is made from $(sed -n 2p "$stamp")"
    exit 0
fi

for tool in apt-get dpkg-source tclsh xz cc make; do
    command -v "$tool" >/dev/null || {
        echo "fetch-sqlite-source: $tool is missing (bash tools/setup.sh dpkg-dev tcl xz-utils build-essential)" >&2
        exit 1
    }
done

# deb-src entries for the Debian archives among the system's deb entries (both the one-line
# and the deb822 forms), with their own keyrings.
apt_dir=$dest/apt
rm -rf "$apt_dir"
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
python3 - "$apt_dir/parts/debian-src.sources" /etc/apt/sources.list /etc/apt/sources.list.d/* <<'EOF'
import re
import sys

out, paths = sys.argv[1], sys.argv[2:]
stanzas = []


def is_debian(uri):
    return re.search(r"/debian(-security)?/?$", uri) is not None


for path in paths:
    try:
        text = open(path, encoding="utf-8").read()
    except OSError:
        continue
    if path.endswith(".sources"):
        for block in re.split(r"\n\s*\n", text):
            fields = {}
            for line in block.splitlines():
                if line.startswith("#") or ":" not in line or line[0].isspace():
                    continue
                key, value = line.split(":", 1)
                fields[key.strip().lower()] = value.strip()
            if "deb" not in fields.get("types", "").split():
                continue
            if fields.get("enabled", "yes").lower() == "no":
                continue
            uris = [u for u in fields.get("uris", "").split() if is_debian(u)]
            if not uris:
                continue
            stanza = ["Types: deb-src", "URIs: " + " ".join(uris),
                      "Suites: " + fields.get("suites", ""),
                      "Components: " + fields.get("components", "main")]
            if "signed-by" in fields:
                stanza.append("Signed-By: " + fields["signed-by"])
            stanzas.append("\n".join(stanza))
    elif path.endswith(".list"):
        for line in text.splitlines():
            m = re.match(r"\s*deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)", line)
            if not m or not is_debian(m.group(2)):
                continue
            options = m.group(1) or ""
            signed = re.search(r"signed-by=(\S+?)\]?(\s|$)", options)
            stanza = ["Types: deb-src", "URIs: " + m.group(2), "Suites: " + m.group(3),
                      "Components: " + m.group(4).split("#")[0].strip()]
            if signed:
                stanza.append("Signed-By: " + signed.group(1).rstrip("]"))
            stanzas.append("\n".join(stanza))
if not stanzas:
    sys.exit("no Debian archive among the system's apt sources")
open(out, "w", encoding="utf-8").write("\n\n".join(stanzas) + "\n")
EOF
apt_opts=(-q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
# As root, apt hands its downloads to the _apt user, who cannot write into a folder of ours.
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)
if ! apt-get "${apt_opts[@]}" update >"$apt_dir/update.log" 2>&1; then
    cat "$apt_dir/update.log" >&2
    echo "fetch-sqlite-source: the Debian archives' source indexes could not be read (see above)" >&2
    exit 1
fi

src=$dest/source
rm -rf "$src"
mkdir -p "$src"
if ! (cd "$src" && apt-get "${apt_opts[@]}" source "$package") >"$dest/source.log" 2>&1; then
    cat "$dest/source.log" >&2
    echo "fetch-sqlite-source: apt-get source $package failed (see above)" >&2
    exit 1
fi
dsc=$(ls "$src"/${package}_*.dsc)
version=$(sed -n 's/^Version: //p' "$dsc")
if [ ! -f "$src/$tarball" ]; then
    echo "fetch-sqlite-source: Debian's $package $version has no $tarball: its upstream version" \
        "moved on. Check the new tarball, then put its SHA-256 into tools/sqlite-source.sha256." >&2
    ls "$src" >&2
    exit 1
fi
got_sha256=$(sha256sum "$src/$tarball" | cut -d' ' -f1)
if [ "$got_sha256" != "$want_sha256" ]; then
    echo "fetch-sqlite-source: $tarball has SHA-256 $got_sha256, not the $want_sha256 kept in" \
        "tools/sqlite-source.sha256: it is not the source that was reviewed; nothing is built." >&2
    exit 1
fi
# dpkg-source has checked it against the .dsc already; the .dsc's own line must say the same.
grep -q "^ $want_sha256 [0-9]* $tarball\$" "$dsc" || {
    echo "fetch-sqlite-source: $dsc does not list $tarball with SHA-256 $want_sha256" >&2
    exit 1
}
tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d | head -n 1)

# SQLite's own build makes the amalgamation (its host tools lemon and mkkeywordhash with the
# build machine's compiler, the joining with tclsh) from the patched tree.
build=$dest/build
rm -rf "$build"
mkdir -p "$build"
if ! (cd "$build" && "$tree/configure" --disable-tcl >configure.log 2>&1 &&
    make sqlite3.c >make.log 2>&1); then
    tail -n 30 "$build/configure.log" "$build/make.log" >&2 || true
    echo "fetch-sqlite-source: making the amalgamation from $tree failed (see above)" >&2
    exit 1
fi
mkdir -p "$dest/amalgamation"
cp "$build/sqlite3.c" "$build/sqlite3.h" "$build/sqlite3ext.h" "$dest/amalgamation/"
printf '%s  %s\n%s %s\n' "$want_sha256" "$tarball" "$package" "$version" >"$stamp"
echo "fetch-sqlite-source: $dest/amalgamation is made from Debian's $package $version" \
    "($tarball, SHA-256 $want_sha256)"
