# Shared by build.sh and test.sh: set-up, where the tree is and how it is configured.
# The caller sets `root` (the project folder) and `step` (for its error message).
JUCE_PREFIX=${AMBRELO_JUCE_PREFIX:-/opt/ambrelo-juce-8.0.6}
BUILD_DIR=${AMBRELO_BUILD_DIR:-$root/build}
JOBS=${AMBRELO_JOBS:-$(nproc)}

# Installs what is missing and configures the Release tree (BUILD_DIR); further arguments go to
# CMake (the sanitized trees pass their compiler and settings).
ambrelo_prepare() {
    step="set-up"
    "$root/scripts/setup.sh"
    step="configure"
    cmake -S "$root" -B "$BUILD_DIR" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$JUCE_PREFIX" "$@" >/dev/null
}
