#!/usr/bin/env bash
# Unpacks JUCE 8.0.6 module sources (Debian trixie's juce-modules-source-data)
# into a git-ignored cache, without touching the system's apt configuration.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dest="$top/.deps/juce-8.0.6"
version="8.0.6+ds-2"
[ -f "$dest/modules/juce_core/juce_core.h" ] && exit 0

work="$top/.deps/apt-trixie"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$dest"

# Same Debian archive the machine already uses, trixie suite.
archive=$(grep -hE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null \
    | grep -v security | grep -oE 'https?://[^ ]+/debian/?' | head -n 1 || true)
[ -n "$archive" ] || { echo "fetch-juce: no Debian archive found in the apt sources" >&2; exit 1; }
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${archive%/} trixie main" > "$work/sources.list"

aptopts=(-o "Dir::Etc::sourcelist=$work/sources.list" -o Dir::Etc::sourceparts=/dev/null
         -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1)
apt-get "${aptopts[@]}" -q update >/dev/null
( cd "$work" && apt-get "${aptopts[@]}" -q download "juce-modules-source-data=$version" >/dev/null )
deb=$(ls "$work"/juce-modules-source-data_*.deb | head -n 1)
unpack="$work/unpacked"
rm -rf "$unpack"
dpkg-deb -x "$deb" "$unpack"
rm -rf "$dest/modules"
mv "$unpack/usr/share/juce/modules" "$dest/modules"
rm -rf "$unpack"
echo "fetch-juce: JUCE $version modules in $dest/modules"
