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

# ---------------------------------------------------------------- VST3 validator
# Steinberg's `validator` host, built from Debian's vst3sdk source package (trixie) into the JUCE
# prefix; the validator CTest test runs it on every bundle. Skipped when that version is there.
VST3SDK_VERSION=3.7.10
VST3SDK_DEB_VERSION=3.7.10.14+~4.13.3-4
VST3SDK_MIRROR=http://deb.debian.org/debian
VALIDATOR=$JUCE_PREFIX/bin/validator

validator_installed() {
    [ -x "$VALIDATOR" ] && "$VALIDATOR" -version 2>/dev/null | grep -q "^VST $VST3SDK_VERSION Plug-in Validator"
}

install_vst3_validator() {
    validator_installed && { echo "setup.sh: VST3 validator $VST3SDK_VERSION already in $VALIDATOR"; return 0; }
    local work="$WORK_DIR/vst3sdk"
    # Several trees may run the set-up at once: one builds, the others wait and find it there.
    # (This also serialises the private apt state below: apt-get update does not wait for its lock.)
    step="lock $work"
    mkdir -p "$work" || fail
    exec {vst3_lock}>"$work/lock" || fail
    flock -w 1200 "$vst3_lock" || fail "another set-up held $work/lock for 20 minutes"
    if validator_installed; then
        flock -u "$vst3_lock"
        echo "setup.sh: VST3 validator $VST3SDK_VERSION already in $VALIDATOR"
        return 0
    fi

    # A private source list and state folder (the system's apt configuration is left alone);
    # apt-get update checks the signature of the release index.
    step="apt-get update of the private trixie source list for vst3sdk"
    local apt_dir="$work/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" || fail
    echo "deb-src $VST3SDK_MIRROR trixie main" > "$apt_dir/sources.list" || fail
    local apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
                    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
                    -o "APT::Sandbox::User=$(id -un)")
    apt-get -q "${apt_opts[@]}" --error-on=any update || fail "apt-get update"

    # The upstream tarballs the validator needs, each fetched by apt against its SHA-256 in the
    # signed index. (VSTGUI and Debian's packaging are not needed for the validator alone.)
    step="download vst3sdk $VST3SDK_DEB_VERSION (trixie)"
    local record
    record=$(apt-cache "${apt_opts[@]}" showsrc vst3sdk | awk -v v="$VST3SDK_DEB_VERSION" '
        /^Package:/ { keep = 0 } $0 == "Version: " v { keep = 1 } keep') || fail "apt-cache showsrc vst3sdk"
    [ -n "$record" ] || fail "vst3sdk $VST3SDK_DEB_VERSION is not in the trixie index"
    local directory
    directory=$(sed -n 's/^Directory: *//p' <<<"$record")
    rm -rf "$work/src" && mkdir -p "$work/src/dl" && cd "$work/src/dl" || fail
    local upstream=${VST3SDK_DEB_VERSION%-*} part file sha
    for part in "" -base -cmake -pluginterfaces -public-sdk; do
        file="vst3sdk_${upstream}.orig${part}.tar.gz"
        sha=$(awk -v f="$file" '/^Checksums-Sha256:/ { s = 1; next } /^[^ ]/ { s = 0 } s && $3 == f { print $1 }' <<<"$record")
        [ -n "$sha" ] || fail "no SHA-256 for $file in the signed index"
        /usr/lib/apt/apt-helper "${apt_opts[@]}" download-file \
            "$VST3SDK_MIRROR/$directory/$(sed 's/+/%2b/g; s/~/%7e/g' <<<"$file")" "$file" "SHA256:$sha" \
            || fail "download of $file"
    done

    # The source package's layout: the main tarball at the top, each component in its folder
    # (public-sdk is the SDK's public.sdk).
    step="unpack vst3sdk"
    local src="$work/src/vst3sdk"
    mkdir -p "$src" || fail
    tar -xzf "vst3sdk_${upstream}.orig.tar.gz" -C "$src" --strip-components=1 || fail "unpack the main tarball"
    for part in base cmake pluginterfaces public-sdk; do
        local dir=$part
        [ "$part" = public-sdk ] && dir=public.sdk
        mkdir -p "$src/$dir" || fail
        tar -xzf "vst3sdk_${upstream}.orig-${part}.tar.gz" -C "$src/$dir" --strip-components=1 \
            || fail "unpack the $part tarball"
    done
    # The SDK adds every hosting example beside the validator; the others need GTK and JACK.
    rm -rf "$src/public.sdk/samples/vst-hosting/"{audiohost,editorhost,inspectorapp} || fail

    step="build the VST3 validator"
    cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF \
        -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=ON -DSMTG_RUN_VST_VALIDATOR=OFF >/dev/null \
        || fail "configure vst3sdk"
    cmake --build "$src/build" --target validator || fail "compile the validator"

    step="install the VST3 validator to $VALIDATOR"
    if mkdir -p "$JUCE_PREFIX/bin" 2>/dev/null && [ -w "$JUCE_PREFIX/bin" ]; then
        install -m 0755 "$src/build/bin/Release/validator" "$VALIDATOR" || fail "install"
    else
        as_root install -D -m 0755 "$src/build/bin/Release/validator" "$VALIDATOR" || fail "install"
    fi
    validator_installed || fail "validator $VST3SDK_VERSION not found in $VALIDATOR after install"
    flock -u "$vst3_lock"
    cd "$WORK_DIR" || fail
    echo "setup.sh: VST3 validator $VST3SDK_VERSION installed in $VALIDATOR"
}
install_vst3_validator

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
