#!/usr/bin/env bash
# The shared movie CPU yardstick (YARD/movie_cpu.sh), with its script's wait
# made as long as the movie takes to play on the page: its 20 seconds, plus
# the tenth of a second a movie waits after its page is painted, plus a
# margin. The player's `wait` is exact; the yardstick's 20000 ms would quit
# just before the movie's end.
#   bench/movie_cpu.sh PLAYER   (QM_YARDSTICKS=DIR: the yardsticks' folder)
set -euo pipefail
yard=${QM_YARDSTICKS:-$(cd "$(dirname "$0")/../.." && pwd)/shared/bench}
[ -f "$yard/movie_cpu.sh" ] || { echo "movie CPU: no yardstick at $yard/movie_cpu.sh"; exit 1; }
copy=$(mktemp -t qm-movie-cpu.XXXXXX.sh)
trap 'rm -f "$copy"' EXIT
sed 's/wait 20000/wait 20400/' "$yard/movie_cpu.sh" >"$copy"
grep -q 'wait 20400' "$copy" || { echo "movie CPU: the yardstick's script has changed; see bench/movie_cpu.sh"; exit 1; }
bash "$copy" "$@"
