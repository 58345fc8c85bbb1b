#!/usr/bin/env bash
# The include rules that keep the layers apart (docs/ARCHITECTURE.md): each folder of the
# application library may include only from its own layer and those below it.
set -euo pipefail
app="$(cd "$(dirname "$0")/../app" && pwd)"
failed=0

# forbid FOLDER PATTERN WHY: no file under FOLDER has an #include line matching PATTERN.
forbid() {
  local hits
  hits=$(grep -rnE "^#include [<\"]($2)" "$app/$1" || true)
  if [ -n "$hits" ]; then
    echo "$1 must not include $3:"
    echo "$hits" | sed "s#$app/#  app/#"
    failed=1
  fi
}

widgets='Q(Abstract[A-Za-z]*|Application|Widget|Label|LineEdit|PushButton|Layout|[HV]BoxLayout|GridLayout|StackedWidget|ScrollArea|Painter|Pixmap|Image|Clipboard|Screen|Window)[>"]'
above_core='(tessel|nav|explorer|detailed_document|custom_code|backend)/|routes\.h|main\.h|engine\.h'
screens='(explorer|detailed_document)/|routes\.h|main\.h'

forbid core "$widgets|$above_core" "widgets or anything above the core"
forbid backend "$widgets|(tessel|explorer|detailed_document|custom_code)/|routes\.h|main\.h" "widgets or anything above the service client"
forbid custom_code/actions "$widgets|(tessel|explorer|detailed_document|custom_code/widgets)/|routes\.h|main\.h" "widgets or the screens"
forbid tessel "$screens|custom_code/|backend/" "the screens, the actions or the service client"
forbid custom_code/widgets "$screens" "the screens"

[ "$failed" -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
