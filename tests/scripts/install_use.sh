#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses the installed copy as a user
# would: examples/typed_api_example.c built by a CMake project of its own
# through find_package(pedpoly), and again by the compiler alone through
# pkg-config; a C++ program through the package too; each run. Then the
# installed tool.
#   install_use.sh CMAKE BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
cmake=$1 build=$2 source=$3 cc=$4 cxx=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

fam=$source/examples/simulated_families.fam
want='log-likelihood: -3925\.3731'
run() {  # program: the example's fit of the bundled families
  local out
  out=$("$@" "$fam" 0.6)
  grep -q "$want" <<<"$out" || { echo "$*: not the expected fit:"; echo "$out"; exit 1; }
}

# A project of its own: find_package(pedpoly) and the imported target.
mkdir -p "$work/user"
cp "$source/examples/typed_api_example.c" "$work/user/"
cat >"$work/user/check.cpp" <<'CPP'
#include <cstdio>
#include <string>
#include "pedpoly.h"
int main() {
    pedpoly_analysis_options options;
    pedpoly_analysis_options_default(&options);
    pedpoly_analysis* analysis = nullptr;
    if (pedpoly_analysis_create(1, &options, &analysis) != PEDPOLY_OK) return 1;
    pedpoly_analysis_free(analysis);
    std::printf("%s\n", std::string(pedpoly_strerror(PEDPOLY_ERR_LOOP)).c_str());
    return 0;
}
CPP
cat >"$work/user/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(pedpoly_user C CXX)
find_package(pedpoly 0.1 REQUIRED)
add_executable(typed_api_example typed_api_example.c)
target_link_libraries(typed_api_example PRIVATE pedpoly::pedpoly m)
add_executable(check check.cpp)
target_link_libraries(check PRIVATE pedpoly::pedpoly)
CMAKE
"$cmake" -S "$work/user" -B "$work/user/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/user/build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
run "$work/user/build/typed_api_example"
"$work/user/build/check" | grep -q . || { echo "the C++ program printed no message"; exit 1; }
# A version the package does not offer is refused.
cat >"$work/user/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(pedpoly_user C)
find_package(pedpoly 9.0 REQUIRED)
CMAKE
if "$cmake" -S "$work/user" -B "$work/user/build9" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  echo "find_package(pedpoly 9.0) accepted version 0.1"
  exit 1
fi

# The compiler alone, with pkg-config's flags.
pc=$(dirname "$(find "$prefix" -name pedpoly.pc | head -1)")
flags=$(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs pedpoly)
# shellcheck disable=SC2086
"$cc" -std=c99 "$source/examples/typed_api_example.c" $flags -lm -o "$work/example_pc"
libdir=$(PKG_CONFIG_PATH=$pc pkg-config --variable=libdir pedpoly)
LD_LIBRARY_PATH=$libdir run "$work/example_pc"

# The tool.
if [ -x "$prefix/bin/pedpoly" ]; then
  "$prefix/bin/pedpoly" --version | grep -q . || { echo "the installed tool printed no version"; exit 1; }
fi
echo "installed into a fresh prefix; the example built with find_package and with pkg-config, and ran"
