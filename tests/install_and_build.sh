#!/usr/bin/env bash
# Installs the built library into a scratch prefix, as README says with
# --prefix, then builds and runs user models as a user would: README's first
# model with README's compile line (pkg-config only), and a model with
# CMake's find_package.
# Usage: install_and_build.sh BUILD_DIR CMAKE_MODEL README VERSION
set -euo pipefail
build_dir=$1
model=$2
readme=$3
version=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix" "$prefix.moved"' EXIT
cmake --install "$build_dir" --prefix "$prefix" > /dev/null
pc_dir=$(dirname "$(find "$prefix" -name zemlo.pc | head -n 1)")
export PKG_CONFIG_PATH="$pc_dir${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"

# README's first C++ model and its compile line, as they are written there.
work=$prefix/readme_model
mkdir -p "$work"
awk '/^```c\+\+$/ && !done { inside = 1; next } inside && /^```$/ { inside = 0; done = 1 } inside' "$readme" \
  > "$work/model.cpp"
grep -q "int sc_main" "$work/model.cpp" || { echo "README's first C++ block is not a model"; exit 1; }
compile=$(grep -m 1 '^    g++ .*pkg-config' "$readme" | sed 's/^    //')
[ -n "$compile" ] || { echo "README has no compile line"; exit 1; }
(cd "$work" && bash -c "$compile")
out=$(cd "$work" && ./model 2>&1)
echo "$out" | grep -qx " ZemLO Library : $version" || { echo "README's model: no banner with $version: $out"; exit 1; }
echo "$out" | grep -qx " R_max(control) = 2 ms at 0 s" || { echo "README's model: no report: $out"; exit 1; }
if echo "$out" | grep -Eq "Warning|Error"; then echo "README's model is not clean: $out"; exit 1; fi
# SystemC's switch silences its banner and ours alike.
quiet=$(cd "$work" && SC_COPYRIGHT_MESSAGE=DISABLE ./model 2>&1)
if echo "$quiet" | grep -Eq "ZemLO Library|SystemC 2\."; then echo "SC_COPYRIGHT_MESSAGE=DISABLE left a banner: $quiet"; exit 1; fi
echo "$quiet" | grep -qx " R_max(control) = 2 ms at 0 s" || { echo "silenced model: no report: $quiet"; exit 1; }

# The same model with CMake, through the installed package only. The
# project asks for C++14: the model links with Debian's SystemC (whose
# headers name the standard in a symbol) only if zemlo::zemlo carries C++17.
check_model_output() {
  echo "$1" | grep -qx " ZemLO Library : $version" || { echo "$2: no banner"; exit 1; }
  echo "$1" | grep -q "Context switches: " || { echo "$2: no report"; exit 1; }
}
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
if [ -e "$prefix/include/zemlo/xml" ]; then echo "the front end's headers are installed"; exit 1; fi
bash "$(dirname "$0")/check_runpath.sh" "$prefix"
usage=$("$prefix/bin/zemlo-xml" 2>&1 || true)  # no arguments: the usage error
echo "$usage" | grep -q "Usage:" || { echo "zemlo-xml does not run: $usage"; exit 1; }
version_text=$("$prefix/bin/zemlo-xml" --version)
echo "$version_text" | grep -qx "ZemLO Library : $version" || { echo "zemlo-xml --version says: $version_text"; exit 1; }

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

# A moved install still compiles README's model: zemlo.pc follows its place.
mv "$prefix" "$prefix.moved"
moved_pc=${pc_dir/#$prefix/$prefix.moved}
(cd "$prefix.moved/readme_model" && rm -f model &&
 PKG_CONFIG_PATH="$moved_pc" bash -c "$compile" && ./model > /dev/null) ||
  { echo "README's compile line fails against the moved install"; exit 1; }
mv "$prefix.moved" "$prefix"
echo "installed models ran"
