#!/usr/bin/env bash
# Installs the npm package into an empty folder, offline, and runs the
# example of its README under Node.js, then the console engine through npx.
#   web/test/package-test.sh build-web/kestrune-<version>.tgz
set -euo pipefail
tarball=$(realpath "$1")
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
npm init -y >/dev/null
npm install --offline --no-audit --no-fund "$tarball" >/dev/null
# The README's first JavaScript block, exactly as a reader would copy it.
awk '/^```js$/ { inside = 1; next } /^```$/ { if (inside) exit } inside' node_modules/kestrune/README.md > example.js
test -s example.js
timeout 120 node example.js > example.out
grep -qx 'uciok' example.out || { echo "example: no uciok"; cat example.out; exit 1; }
grep -q '^bestmove [a-h][1-8][a-h][1-8]' example.out || { echo "example: no bestmove"; cat example.out; exit 1; }
# Its extended profile, its three lines and its level.
grep -q '^option name UCI_Elo ' example.out || { echo "example: not the extended profile"; cat example.out; exit 1; }
grep -q '^info depth .* multipv 3 ' example.out || { echo "example: no third line"; cat example.out; exit 1; }
if grep -q '^info string' example.out; then echo "example: an option was refused"; cat example.out; exit 1; fi
echo "package: the README example answered $(grep '^bestmove' example.out)"
# What startEngine makes of a profile and options: the engine's answer to
# "uci", or the TypeError it throws before starting anything.
cat > choices.js <<'JS'
const { startEngine } = require('kestrune');
const cases = [
  { choices: {}, uci: 'plain' },
  { choices: { profile: 'extended' }, uci: 'extended' },
  { choices: { args: ['--extended'] }, uci: 'extended' },
  { choices: { options: { MultiPV: 2 } }, uci: 'plain', multipv: 2 },
  { choices: { profile: 'extended', options: { Threads: 2, Hash: 8, 'Clear Hash': null, Ponder: true } },
    uci: 'extended', multipv: 1, ponder: true },
  { choices: { options: { UCI_Elo: 1500 } }, throws: /UCI_Elo needs profile: 'extended'/ },
  { choices: { profile: 'strong' }, throws: /profile is 'plain' or 'extended'/ },
  { choices: { profile: 'extended', options: { Hash: '8\nquit' } }, throws: /line break/ },
];
function run({ choices, uci, multipv, ponder, throws }) {
  return new Promise((resolve, reject) => {
    const seen = [];
    let engine;
    try {
      engine = startEngine({
        ...choices,
        onLine(line) {
          seen.push(line);
          if (line.startsWith('bestmove')) engine.quit();
        },
      });
    } catch (error) {
      if (throws && error instanceof TypeError && throws.test(error.message)) return resolve();
      return reject(new Error(`${JSON.stringify(choices)}: ${error}`));
    }
    if (throws) return reject(new Error(`${JSON.stringify(choices)}: started, should throw ${throws}`));
    engine.send('uci');
    // "quit" ends a search at once: it waits for the answer.
    if (multipv) engine.send('go depth 6');
    else engine.quit();
    engine.exited.then(() => {
      const problems = [];
      const extended = seen.some((line) => line.startsWith('option name UCI_Elo '));
      if (extended !== (uci === 'extended')) problems.push(`the "uci" answer is not the ${uci} one`);
      if (multipv && !seen.some((line) => line.startsWith('info depth 6 ') && line.includes(` multipv ${multipv} `))) {
        problems.push(`no line ${multipv} at depth 6`);
      }
      if (multipv && seen.some((line) => line.includes(` multipv ${multipv + 1} `))) problems.push('too many lines');
      const best = seen.find((line) => line.startsWith('bestmove'));
      if (multipv && (!best || / ponder /.test(best) !== Boolean(ponder))) problems.push(`answer: ${best}`);
      if (seen.some((line) => line.startsWith('info string') || line.startsWith('Expecting'))) {
        problems.push('an option was refused');
      }
      if (problems.length) reject(new Error(`${JSON.stringify(choices)}: ${problems.join(', ')}\n${seen.join('\n')}`));
      else resolve();
    });
  });
}
(async () => {
  for (const item of cases) await run(item);
  console.log(`package: ${cases.length} start choices behave`);
})().catch((error) => { console.error(error.message); process.exit(1); });
JS
timeout 120 node choices.js
# The interface's stop and terminate: an endless search answers "stop" with
# its bestmove; terminate() ends the engine, and exited resolves.
cat > stop.js <<'JS'
const { startEngine } = require('kestrune');
const seen = [];
const engine = startEngine({
  onLine(line) {
    seen.push(line);
    if (line.startsWith('info depth 2 ')) engine.stop();
    if (line.startsWith('bestmove')) engine.terminate();
  },
});
engine.send('go infinite');
engine.exited.then((status) => {
  const answered = seen.some((line) => /^bestmove [a-h][1-8][a-h][1-8]/.test(line));
  console.log(answered ? `stopped: ${seen.at(-1)}, exit ${status}` : `no bestmove: ${seen.join(' | ')}`);
  process.exit(answered ? 0 : 1);
});
JS
timeout 60 node stop.js
session=$(printf 'uci\nisready\nquit\n' | timeout 60 npx --offline kestrune)
grep -qx 'readyok' <<<"$session" || { echo "npx kestrune: no readyok"; echo "$session"; exit 1; }
if grep -q '^option name UCI_Elo ' <<<"$session"; then echo "npx kestrune: extended without asking"; exit 1; fi
session=$(printf 'uci\nquit\n' | timeout 60 npx --offline kestrune --extended)
grep -q '^option name UCI_Elo ' <<<"$session" || { echo "npx kestrune --extended: not extended"; echo "$session"; exit 1; }
test -f node_modules/kestrune/index.d.ts
echo "package: npx kestrune and npx kestrune --extended answer"
