#!/usr/bin/env bash
# The command line built alone, as the README tells a user on a machine with
# only a compiler, CMake, toml++ and libcurl: tests and benchmarks off, and
# GoogleTest and Google Benchmark made unfindable, so that any step that still
# needed them fails the configure. The program must then build and start.
#   cli_alone_test.sh <source folder> <scratch folder>
set -euo pipefail
source=$1
build=$2/cli-alone
rm -rf "$build"
cmake -S "$source" -B "$build" -DBUILD_TESTING=OFF -DKEYWRIGHT_BENCHMARKS=OFF \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON >/dev/null
cmake --build "$build" --target keywright-cli -j "${KEYWRIGHT_JOBS:-2}" >/dev/null
version=$("$build/cli/keywright-cli" --version)
echo "$version"
case $version in
  *keywright-cli*) ;;
  *) echo "keywright-cli --version printed no version" >&2; exit 1 ;;
esac
# Nothing of the tests was configured.
if [ -e "$build/tests" ] || [ -e "$build/benchmarks" ]; then
  echo "a build with tests and benchmarks off still configured them" >&2
  exit 1
fi
rm -rf "$build"
