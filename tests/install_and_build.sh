#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds and runs a
# user model with nothing but pkg-config, as a user would.
set -euo pipefail
build_dir=$1
model=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" > /dev/null
# The installed file records the configured prefix; point it at the scratch one.
pc_dir=$(dirname "$(find "$prefix" -name zemlo.pc | head -n 1)")
sed -i "s|^prefix=.*|prefix=$prefix|" "$pc_dir/zemlo.pc"
export PKG_CONFIG_PATH="$pc_dir${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
g++ -std=c++17 "$model" $(pkg-config --cflags --libs zemlo) -o "$prefix/model"
out=$("$prefix/model")
echo "$out" | grep -q " ZemLO Library : 323"
echo "$out" | grep -q "Context switches: "
# The program and the object modules come with the library.
test -x "$prefix/bin/zemlo-xml"
for module in system_level_bypass tdma_bus network_interface global_elements user_task_constructs zemlo_version; do
  test -s "$(dirname "$pc_dir")/zemlo/$module.o" || { echo "missing object module $module.o"; exit 1; }
done
# Only the public headers: the front end's need libxml2 and are its own.
test -f "$prefix/include/zemlo/task_sync.h" || { echo "task_sync.h is not installed"; exit 1; }
if [ -e "$prefix/include/zemlo/xml_if" ]; then echo "the front end's headers are installed"; exit 1; fi
bash "$(dirname "$0")/check_runpath.sh" "$prefix"
usage=$("$prefix/bin/zemlo-xml" 2>&1 || true)  # no arguments: the usage error
echo "$usage" | grep -q "Usage:" || { echo "zemlo-xml does not run: $usage"; exit 1; }
echo "installed model ran"
