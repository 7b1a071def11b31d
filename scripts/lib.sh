# Shared by scripts/run and scripts/test: install what is missing, then build.
set -euo pipefail

project_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$project_root/build"

# Debian 12 packages the project needs to build, run and test.
required_packages=(
    g++ cmake make pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    openssl libssl-dev gnutls-bin qt6-translations-l10n
    libp11-kit-dev p11-kit-modules softhsm2 opensc
    fonts-wine fonts-dejavu-core
    xvfb xauth xdotool xclip imagemagick
    dpkg-dev lintian desktop-file-utils appstream
    groff-base man-db bsdextrautils
)

# What the Windows build adds (scripts/test-windows): the cross compiler, Wine to run the
# result, the tools that fetch and build Debian's source packages, groff, which renders the
# manual pages as text for the portable folder, makensis for the installer and osslsigncode
# for Authenticode signatures.
windows_packages=(
    g++-mingw-w64-x86-64-posix wine wine64 ninja-build dpkg-dev xz-utils unzip perl groff-base
    nsis osslsigncode
)

# The packages given, or else required_packages.
install_missing_packages() {
    local wanted=("$@")
    [ ${#wanted[@]} -gt 0 ] || wanted=("${required_packages[@]}")
    local missing=()
    local package
    for package in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# scripts/run and scripts/test share one build folder with the same settings, so using
# one after the other recompiles only what changed. Extra arguments go to cmake --build.
configure_and_build() {
    local dir="$1"
    shift
    cmake -S "$project_root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGV_WARNINGS_AS_ERRORS=ON \
        "${configure_options[@]}" >/dev/null
    cmake --build "$dir" -j "$(nproc)" "$@"
}
configure_options=()

build_project() {
    configure_and_build "$build_dir" "$@"
}
