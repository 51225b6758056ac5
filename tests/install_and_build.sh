#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds and runs a
# user model as a user would: with nothing but pkg-config, and with CMake's
# find_package.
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
check_model_output() {
  echo "$1" | grep -q " ZemLO Library : 323" || { echo "$2: no banner"; exit 1; }
  echo "$1" | grep -q "Context switches: " || { echo "$2: no report"; exit 1; }
}
out=$("$prefix/model")
check_model_output "$out" "model built with pkg-config"

# The same model with CMake, through the installed package only. The
# project asks for C++14: the model links with Debian's SystemC (whose
# headers name the standard in a symbol) only if zemlo::zemlo carries C++17.
user=$prefix/cmake_user
mkdir -p "$user/src"
cp "$model" "$user/src/model.cpp"
cat > "$user/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(user_model CXX)
set(CMAKE_CXX_STANDARD 14)
find_package(zemlo 3 CONFIG REQUIRED)
add_executable(model model.cpp)
target_link_libraries(model PRIVATE zemlo::zemlo)
CMAKE
cmake -S "$user/src" -B "$user/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF > /dev/null
grep -q "^zemlo_DIR:PATH=$prefix/" "$user/build/CMakeCache.txt" || { echo "zemlo was not found in $prefix"; exit 1; }
cmake --build "$user/build" > /dev/null
out=$("$user/build/model")
check_model_output "$out" "model built with CMake"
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
version=$("$prefix/bin/zemlo-xml" --version)
echo "$version" | grep -q "^zemlo-xml [0-9]" || { echo "zemlo-xml --version says: $version"; exit 1; }
# The examples, with the explorer's design space, made ready for the installed
# zemlo-xml as the README says (the task library built by the user, the
# command filled in), then run as a MULTICUBE explorer runs a design point.
examples=$prefix/share/zemlo/examples
for f in xml/pipeline_dse.xml xml/pipeline_dse_space.xml xml/example_tasks.cpp explorer/design_space.xml.in; do
  test -s "$examples/$f" || { echo "the example $f is not installed"; exit 1; }
done
work=$prefix/explorer
mkdir -p "$work/most.node.0/1"
cp "$examples/xml/pipeline_dse.xml" "$work/"
g++ -std=c++17 -shared -fPIC "$examples/xml/example_tasks.cpp" $(pkg-config --cflags --libs zemlo) \
  -o "$work/libexample_tasks.so"
sed "s|@ZEMLO_XML_COMMAND@|$prefix/bin/zemlo-xml $work/pipeline_dse.xml --xml_system_metrics_definition=$work/design_space.xml|" \
  "$examples/explorer/design_space.xml.in" > "$work/design_space.xml"
command=$(sed -n 's/.*<simulator_executable path="\([^"]*\)".*/\1/p' "$work/design_space.xml")
cat > "$work/most.node.0/1/input.xml" <<'POINT'
<?xml version="1.0" encoding="UTF-8"?>
<simulator_input_interface xmlns="http://www.multicube.eu/" version="1.4">
  <parameter name="cpu1_mhz" value="128"/>
  <parameter name="cpu2_mhz" value="64"/>
  <parameter name="cpu1_slots" value="2"/>
</simulator_input_interface>
POINT
(cd "$work/most.node.0/1" &&
  /bin/bash -c "$command --xml_system_configuration=input.xml --xml_system_metrics=output.xml --reference_xsd=x.xsd" \
  > run.log 2>&1) || { echo "the installed explorer example failed:"; cat "$work/most.node.0/1/run.log"; exit 1; }
for metric in comm_synch__filtered__read_throughput rtos__rtos1__plat_utilization rtos__rtos2__plat_utilization; do
  grep -q "<system_metric name=\"$metric\" value=\"[0-9.e+-]*\"/>" "$work/most.node.0/1/output.xml" ||
    { echo "the installed explorer example did not write $metric:"; cat "$work/most.node.0/1/output.xml"; exit 1; }
done
echo "installed model ran"
