#!/usr/bin/env bash
# Builds the Ambrelo plug-ins in Release and installs the bundles where Linux VST3 hosts look.
#
# Settings (environment):
#   AMBRELO_BUILD_DIR    build tree                 (default <project>/build)
#   AMBRELO_VST3_DIR     where the bundles go       (default ~/.vst3, the per-user VST3 folder)
#   AMBRELO_JUCE_PREFIX  JUCE 8.0.6 prefix          (see scripts/setup.sh)
#   AMBRELO_JOBS         parallel jobs              (default: all cores)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
step=""
trap 'echo "build.sh: step \"$step\" failed" >&2' ERR

# shellcheck source=scripts/common.sh
source "$root/scripts/common.sh"
ambrelo_prepare

step="build"
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target ambrelo_plugins

step="install"
VST3_DIR=${AMBRELO_VST3_DIR:-$HOME/.vst3}
mkdir -p "$VST3_DIR"
while IFS= read -r bundle; do
    [ -n "$bundle" ] || continue
    name=$(basename "$bundle")
    rm -rf "${VST3_DIR:?}/$name"
    cp -R "$bundle" "$VST3_DIR/"
    echo "installed: $VST3_DIR/$name"
done < "$BUILD_DIR/bundles.txt"
