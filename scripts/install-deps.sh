#!/bin/sh
# Installs the Debian packages the program builds and tests with.
# Safe to run again: packages already present are skipped by apt.
set -eu

# libgl1-mesa-dri: the OpenGL driver every Debian desktop has; the tests run
# with it, as they do on an operator's laptop.
PACKAGES="build-essential cmake pkg-config \
qtbase5-dev \
libqcustomplot-dev libquazip1-qt5-dev libopencv-dev libfmt-dev zlib1g-dev libdeflate-dev \
xvfb xauth openbox libgl1-mesa-dri"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "install-deps.sh: packages missing:$missing; run this script as root, or install sudo." >&2
        exit 1
    fi
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
