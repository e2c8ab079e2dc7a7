#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need; only what is missing,
# with a single apt-get update. Sourced by run.sh and test.sh.
SANDRIFT_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libssl-dev libsqlite3-dev libpq-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libpng-dev librsvg2-dev
  libasio-dev libcpp-httplib-dev libcli11-dev libspdlog-dev
  fonts-noto-cjk fonts-noto-color-emoji
  python3
)
SANDRIFT_TEST_PACKAGES=(
  xvfb xauth libmcrypt-dev postgresql sqlite3 imagemagick valgrind librsvg2-bin jq
  clang libclang-rt-14-dev llvm haproxy
)

sandrift_install_deps() {
  local want=("${SANDRIFT_PACKAGES[@]}")
  [ "${1:-}" = test ] && want+=("${SANDRIFT_TEST_PACKAGES[@]}")
  local missing=()
  for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo=(sudo); else
      echo "missing packages: ${missing[*]} (run as root or install them)" >&2; return 1
    fi
  fi
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

sandrift_configure_build() {
  local dir=${1:-build}; shift || true
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
