#!/bin/sh
# Builds and seals the example: build.sh [OUTPUT-FOLDER] writes HelloPython.app there
# and prints its path (default: ~/.cache/KyroZand/examples, outside the sources).
# Install the result in Settings → Modules → "Independent plugins".
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"${XDG_CACHE_HOME:-$HOME/.cache}/KyroZand/examples"}
app="$out/HelloPython.app"
rm -rf "$app"
mkdir -p "$app/Contents/MacOS" "$app/Contents/Resources/Views"
cp "$here/Info.plist" "$app/Contents/Info.plist"
cp "$here/ZandPlugin.json" "$app/Contents/Resources/ZandPlugin.json"
cp "$here/Views/index.html" "$app/Contents/Resources/Views/index.html"
cp "$here/hello.py" "$app/Contents/MacOS/hello-python"
chmod 0755 "$app/Contents/MacOS/hello-python"
# The seal: every other file's SHA-256, relative to the bundle, written last.
cd "$app"
mkdir -p Contents/_CodeSignature
find Contents -type f ! -path Contents/_CodeSignature/SHA256SUMS -print0 | sort -z |
  xargs -0 sha256sum > Contents/_CodeSignature/SHA256SUMS
echo "$app"
