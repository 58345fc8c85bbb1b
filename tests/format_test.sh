#!/usr/bin/env bash
# The C++ sources stay as .clang-format lays them out: any file clang-format would change fails,
# with the command that fixes it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mapfile -t files < <(find app cli engine host plugins tests bench fuzz samples \
  -name '*.cpp' -o -name '*.h' -o -name '*.c' | sort)
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not formatted: %s\n' "${bad[@]}"
  echo "fix with: clang-format -i ${bad[*]}"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "1 passed, 0 failed"
