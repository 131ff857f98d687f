#!/usr/bin/env bash
# Self-play games for fitting the win/draw/loss model (scripts/wdl_fit.py).
#
#   scripts/wdl_games.sh ENGINE GAMES OUTPUT.pgn
#
# kestrune (--extended) plays itself at a fixed node count per move, each game
# from its own opening of the book, taken in a random order. Moves
# are written in UCI notation and every engine move's comment carries the
# score it reported ({+0.31/8 0.001s}: centipawns / 100 from the mover's side,
# then depth), which is what the fit reads.
#
# Environment (defaults in brackets):
#   FASTCHESS    the fastchess binary [fastchess on PATH]
#   BOOK         PGN opening book [data/books/8moves_v3.pgn of this checkout]
#   NODES        nodes per move [8000]
#   SEED         seed of the book's random order [30]
#   START        first opening to play, counted in that random order [1]; a
#                run of N games from START plays openings START..START+N-1,
#                so a data set can be extended without repeating an opening
#   CONCURRENCY  games at a time [1]
#
# Adjudication: resignation only, when both engines agree that one side is at
# least 1000 cp behind for 3 moves each (it ended 53 % of 20,000 games here).
# The label stays the game's result. Measured on 400
# games played out without it (the same settings, openings 20001-20400): the
# condition came up in 222, and the side behind lost 214 and drew 8: about
# 4 % of adjudicated games may carry a loss where play would have drawn. What is
# cut short is the play after both sides agree on a 1000 cp lead. No draw
# adjudication: it would call drawn positions that quiet play still decides,
# and near-equal scores are exactly where the draw rate matters.
# With one thread and a fixed node count the engine is deterministic (the
# hash table is cleared at ucinewgame), so the same ENGINE,
# SEED, START and NODES give the same games. For the same reason each opening
# is played once: playing it again with colours swapped repeats the same game
# move for move.
set -euo pipefail

engine=${1:?usage: wdl_games.sh ENGINE GAMES OUTPUT.pgn}
games=${2:?usage: wdl_games.sh ENGINE GAMES OUTPUT.pgn}
output=${3:?usage: wdl_games.sh ENGINE GAMES OUTPUT.pgn}
root=$(cd "$(dirname "$0")/.." && pwd)
fastchess=${FASTCHESS:-fastchess}
book=${BOOK:-$root/data/books/8moves_v3.pgn}
nodes=${NODES:-8000}
seed=${SEED:-30}
start=${START:-1}
concurrency=${CONCURRENCY:-1}

[[ -x $engine ]] || { echo "no engine binary at $engine" >&2; exit 2; }
[[ -r $book ]] || { echo "no opening book at $book" >&2; exit 2; }
command -v "$fastchess" >/dev/null || { echo "fastchess not found (set FASTCHESS)" >&2; exit 2; }
((games >= 1)) || { echo "GAMES must be at least 1" >&2; exit 2; }

engine=$(realpath "$engine")
book=$(realpath "$book")
output=$(realpath -m "$output")
mkdir -p "$(dirname "$output")"
log=${output%.pgn}.log
# fastchess keeps its tournament state (config.json) in the working directory;
# a scratch directory keeps it out of the checkout.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

status=0
"$fastchess" \
    -engine cmd="$engine" name=kestrune-a args=--extended \
    -engine cmd="$engine" name=kestrune-b args=--extended \
    -each tc=inf nodes="$nodes" \
    -openings file="$book" format=pgn order=random start="$start" \
    -srand "$seed" \
    -rounds "$games" -games 1 \
    -resign movecount=3 score=1000 twosided=true \
    -concurrency "$concurrency" -recover -autosaveinterval 0 -ratinginterval 0 \
    -pgnout file="$output" notation=uci append=false \
    >"$log" 2>&1 || status=$?

played=$(grep -c '^\[Result ' "$output" || true)
faults=$(grep -ciE 'illegal move|loses on time|disconnect|stalls|crash' "$log" || true)
echo "games written: $played of $games; engine faults in the log: $faults (log: $log)"
# fastchess can stop early (an engine that fails to start) and still exit 0.
((status == 0 && played == games)) || exit 1
