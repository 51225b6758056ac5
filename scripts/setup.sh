#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need
# (clang with its sanitizer and libFuzzer runtimes, and llvm's symbolizer
# for the fuzz target; rsvg-convert, which renders the Gantt charts to PNG;
# doxygen, whose API reference of the public headers a test builds;
# sshd, which zemlo-dse's tests start as servers of their own on free ports
# of 127.0.0.1: the system's ssh service is not needed).
# Idempotent: packages already present are skipped by apt-get.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsystemc-dev libxml2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  texlive-latex-base texlive-latex-recommended texlive-pictures
  python3 python3-matplotlib python3-pytest python3-lxml parallel rsync openssh-client openssh-server
  clang libclang-rt-14-dev llvm
  librsvg2-bin
  time valgrind
  doxygen
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo > /dev/null 2>&1; then
      echo "scripts/setup.sh: these packages are missing: ${missing[*]}" >&2
      echo "scripts/setup.sh: installing them needs root, and sudo is not installed: run this script as root" >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
