#!/usr/bin/env bash
# Installs the Debian packages the engine builds against, when any is missing.
# Runs apt-get as root, or through sudo. Every package here is listed in
# DEVELOPERS.md's Dependencies and the other way round (a test checks it).
set -euo pipefail

# A package added here goes into DEVELOPERS.md's Dependencies too, with what it is for.
PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev lld flex bison clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libmonoboehm-2.0-dev mono-mcs mono-devel
  libbullet-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libsdl2-dev libx11-dev xvfb openbox xfonts-base libxcb1-dev libwebkit2gtk-4.1-dev xdg-utils surf
  libpng-dev libjpeg62-turbo-dev zlib1g-dev libminizip-dev liblzma-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  libvorbis-dev libmpg123-dev libenet-dev
  libfreetype-dev fonts-dejavu-core
  python3-pil
)

# --list prints the packages, one a line (checked against DEVELOPERS.md).
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "error: missing packages (${missing[*]}) and no root or sudo to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
