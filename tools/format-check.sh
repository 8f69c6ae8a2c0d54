#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted as .clang-format says; any
# difference fails the run and is shown. The generated Unicode tables are left
# as their generator writes them. To format: the same list with clang-format -i.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^config/rules/unicode_tables\.cpp$')
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "clang-format: the files above differ from .clang-format (format them with clang-format -i)" >&2
  exit 1
fi
echo "clang-format: ${#files[@]} files as .clang-format says"
