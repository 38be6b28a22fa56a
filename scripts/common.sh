# Shared by build.sh and test.sh: where the tree is and how it is configured.
JUCE_PREFIX=${AMBRELO_JUCE_PREFIX:-/opt/ambrelo-juce-8.0.6}
BUILD_DIR=${AMBRELO_BUILD_DIR:-$root/build}
JOBS=${AMBRELO_JOBS:-$(nproc)}

ambrelo_configure() {
    cmake -S "$root" -B "$BUILD_DIR" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$JUCE_PREFIX" >/dev/null
}
