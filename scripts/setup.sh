#!/usr/bin/env bash
# Installs what the Ambrelo build needs and builds JUCE 8.0.6 into a prefix.
# Idempotent: packages already present are not touched, an installed JUCE 8.0.6 is kept.
#
# Settings (environment):
#   AMBRELO_JUCE_PREFIX  where JUCE is installed      (default /opt/ambrelo-juce-8.0.6)
#   AMBRELO_WORK_DIR     scratch folder for the source (default ~/.cache/ambrelo-setup)
set -euo pipefail

JUCE_VERSION=8.0.6
JUCE_DEB_VERSION=8.0.6+ds-2
JUCE_PREFIX=${AMBRELO_JUCE_PREFIX:-/opt/ambrelo-juce-${JUCE_VERSION}}
WORK_DIR=${AMBRELO_WORK_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ambrelo-setup}

step=""
fail() { echo "setup.sh: step '$step' failed${1:+: $1}" >&2; exit 1; }
trap 'fail' ERR

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ---------------------------------------------------------------- packages
step="install packages"
packages=(
    g++ make cmake ninja-build pkg-config ccache
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libasound2-dev libfreetype-dev libfontconfig-dev libgl-dev
    libjpeg-dev libpng-dev zlib1g-dev
    libfftw3-dev
    xvfb xauth
    dpkg-dev xz-utils patch
    g++-mingw-w64-x86-64
)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup.sh: installing ${missing[*]}"
    # Several checkouts may set up at once: wait for another apt's lock instead of failing.
    apt_lock=(-o DPkg::Lock::Timeout=600)
    as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_lock[@]}" update -q || fail "apt-get update"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_lock[@]}" install -y -q --no-install-recommends "${missing[@]}" \
        || fail "apt-get install ${missing[*]}"
fi

# ---------------------------------------------------------------- JUCE
juce_installed_version() {
    local f
    f=$(find "$JUCE_PREFIX" -name JUCEConfigVersion.cmake 2>/dev/null | head -n 1)
    [ -n "$f" ] || return 1
    sed -n 's/^set(PACKAGE_VERSION "\([^"]*\)").*/\1/p' "$f"
}

if [ "$(juce_installed_version || true)" = "$JUCE_VERSION" ]; then
    echo "setup.sh: JUCE $JUCE_VERSION already in $JUCE_PREFIX"
    exit 0
fi

step="find JUCE source"
src_dir=""
system_juce=$(dpkg-query -W -f='${Version}' juce-modules-source 2>/dev/null || true)
candidate=$(apt-cache policy juce-modules-source 2>/dev/null | sed -n 's/^ *Candidate: *//p')
case "$candidate" in
    8.0.6*) ;;
    *) candidate="" ;;
esac

mkdir -p "$WORK_DIR"
cd "$WORK_DIR"
if [ -n "$candidate" ]; then
    # The system offers JUCE 8.0.6 itself: take the same source package from its own sources.
    step="apt-get source juce (system sources)"
    apt_opts=()
else
    # Debian 12 offers only 7.0.5: fetch 8.0.6 from the trixie suite with a private
    # sources list and state folder, leaving the system's apt configuration alone.
    step="apt-get source juce=$JUCE_DEB_VERSION (trixie)"
    apt_dir="$WORK_DIR/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    echo "deb-src http://deb.debian.org/debian trixie main" > "$apt_dir/sources.list"
    apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
              -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
              -o "APT::Sandbox::User=$(id -un)")
    apt-get -q "${apt_opts[@]}" update || fail "apt-get update of the private trixie source list"
fi
rm -rf "$WORK_DIR/src" && mkdir -p "$WORK_DIR/src" && cd "$WORK_DIR/src"
# apt-get checks the downloaded files against the signed release index.
apt-get -q "${apt_opts[@]}" source --download-only "juce=$JUCE_DEB_VERSION" || fail "download of juce $JUCE_DEB_VERSION"
dpkg-source -x --skip-patches "juce_${JUCE_DEB_VERSION}.dsc" juce || fail "unpacking the source package"
src_dir="$WORK_DIR/src/juce"

step="apply Debian patches"
cd "$src_dir"
while read -r patch_name _; do
    case "$patch_name" in ''|'#'*) continue ;; esac
    # This one writes /usr paths into the installed JUCEConfig.cmake.
    [ "$patch_name" = "debian_cmake.patch" ] && continue
    patch -p1 --forward --silent < "debian/patches/$patch_name" || fail "patch $patch_name"
done < debian/patches/series

step="build JUCE $JUCE_VERSION"
cmake -S "$src_dir" -B "$src_dir/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$JUCE_PREFIX" \
    -DJUCE_BUILD_EXTRAS=OFF -DJUCE_BUILD_EXAMPLES=OFF >/dev/null || fail "configure JUCE"
cmake --build "$src_dir/build" || fail "compile JUCE"

step="install JUCE to $JUCE_PREFIX"
if mkdir -p "$JUCE_PREFIX" 2>/dev/null && [ -w "$JUCE_PREFIX" ]; then
    cmake --install "$src_dir/build" >/dev/null
else
    as_root cmake --install "$src_dir/build" >/dev/null
fi
[ "$(juce_installed_version || true)" = "$JUCE_VERSION" ] || fail "JUCE $JUCE_VERSION not found in $JUCE_PREFIX after install"
echo "setup.sh: JUCE $JUCE_VERSION installed in $JUCE_PREFIX"
