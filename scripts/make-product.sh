#!/usr/bin/env bash
# Lays out a product root at DIR from the build: the Node.js runtime, the host with its
# dependencies and the viewer, the agent (with its Wayland layers) and the clipboard helper beside
# the host, and the launcher in its application bundle three folders below the root. Builds the
# programs first when they are out of date.
#   scripts/make-product.sh DIR
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: scripts/make-product.sh DIR" >&2
  exit 2
fi
repo="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
root="$(cd "$1" && pwd)"
build="${QUILLFEN_BUILD:-$repo/build}"

[ -f "$build/build.ninja" ] || cmake -S "$repo" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target agent clipboard launcher >/dev/null

bundle="$root/Applications/Quillfen/Quillfen.app"
rm -rf "$root/runtime" "$root/Host" "$bundle"
mkdir -p "$root/runtime/bin" "$root/Host/bin" "$bundle/Contents/MacOS"

# The machine's own Node.js is the product's runtime.
ln -s "$(readlink -f "$(command -v node)")" "$root/runtime/bin/node"

cp -R "$repo/Host/portable" "$root/Host/portable"
cp "$repo/package.json" "$repo/package-lock.json" "$root/Host/portable/"
(cd "$root/Host/portable" && npm ci --omit=dev --no-audit --no-fund --prefer-offline --loglevel=error >/dev/null)

cp "$build/bin/agent" "$root/Host/bin/agent"
# The Wayland layers the build has, loaded by the agent from beside itself.
for layer in "$build"/bin/libquillfen-*.so; do
  if [ -e "$layer" ]; then cp "$layer" "$root/Host/bin/"; fi
done
cp "$build/bin/clipboard" "$root/Host/bin/clipboard"
cp "$build/bin/launcher" "$bundle/Contents/MacOS/launcher"
cat > "$bundle/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key><string>launcher</string>
  <key>CFBundleIdentifier</key><string>com.quillfen.launcher</string>
  <key>CFBundleName</key><string>Start Quillfen</string>
  <key>CFBundlePackageType</key><string>APPL</string>
  <key>LSUIElement</key><true/>
</dict>
</plist>
PLIST
echo "$bundle/Contents/MacOS/launcher"
