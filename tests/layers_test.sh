#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Each folder includes only what lies below it: the rules and the pointer
# build and test without GL, the opponents too, the drawing reads the game
# but not the pointer.
# A row: the folder, the includes it must not have, and why.
set -uo pipefail
cd "${1:?usage: layers_test.sh SOURCE_DIR}"

above='"(input|render|app|sound|players)/'
toolkit='<(GL/|GLES|SDL)'
rows=(
    "game      ; $above ; $toolkit ; the rules sit below everything else"
    "input     ; \"(render|app|sound)/ ; $toolkit ; the pointer maps through the view's numbers, not GL"
    "render    ; \"(input|app)/ ; the drawing reads the game, never the pointer"
    "engine    ; $above ; $toolkit ; the search runs headless and in a worker"
    "net       ; $above ; $toolkit ; network play's messages need no window"
    "online    ; $above ; $toolkit ; the online client runs headless"
    "server    ; $above ; $toolkit ; the server has no window"
    "players   ; \"(render|app|sound)/ ; $toolkit ; the opponents play headless: the callbacks hand them plain numbers"
)

failed=0
for row in "${rows[@]}"; do
    IFS=';' read -r -a fields <<<"$row"
    fields=("${fields[@]# }")
    fields=("${fields[@]% }")
    folder=${fields[0]// /}
    why=${fields[-1]}
    for pattern in "${fields[@]:1:${#fields[@]}-2}"; do
        hits=$(grep -rnE "^#include ${pattern// /}" "$folder" --include='*.h' --include='*.cpp')
        case $? in
            0) printf '%s: %s\n%s\n' "$folder" "$why" "$hits"; failed=1 ;;
            1) ;;
            *) echo "cannot search $folder for $pattern"; exit 2 ;;
        esac
    done
done
exit $failed
