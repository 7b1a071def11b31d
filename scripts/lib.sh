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

# How long each phase of a run took. Every script a run calls adds "seconds<TAB>phase" lines
# to one file (GV_PHASE_TIMES, made by the first of them), and that first one prints them as
# a table when it ends, whatever its outcome: a CI log shows where the time went even when a
# test failed half-way.
start_phase_times() {
    if [ -z "${GV_PHASE_TIMES:-}" ]; then
        GV_PHASE_TIMES="$(mktemp)"
        export GV_PHASE_TIMES
        phase_times_owner=1
    fi
    run_started=$SECONDS
}
phase_times_owner=0

begin_phase() {
    phase_name="$1"
    phase_started=$SECONDS
    echo "== $phase_name"
}

end_phase() {
    record_phase "$phase_name" $((SECONDS - phase_started))
}

# record_phase NAME SECONDS
record_phase() {
    printf '%s\t%s\n' "$2" "$1" >>"$GV_PHASE_TIMES"
    echo "== $1: $(minutes_and_seconds "$2")"
}

minutes_and_seconds() {
    printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
}

# Called on exit by the script that made the file.
print_phase_times() {
    [ "$phase_times_owner" = 1 ] || return 0
    echo "== How long each phase took"
    local seconds name
    while IFS=$'\t' read -r seconds name; do
        printf '  %-58s %s\n' "$name" "$(minutes_and_seconds "$seconds")"
    done <"$GV_PHASE_TIMES"
    printf '  %-58s %s\n' "all of it (phases in the background overlap the others)" \
        "$(minutes_and_seconds $((SECONDS - run_started)))"
    rm -f "$GV_PHASE_TIMES"
}
