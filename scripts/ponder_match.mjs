#!/usr/bin/env node
// Plays games between two UCI engines that ponder, as a chess interface does:
// after each answer the engine is sent "go ponder" on the move it named, then
// "ponderhit" when the opponent plays that move, or "stop" and a fresh "go"
// when it does not. It keeps both clocks with their increments and reports
// every fault: a loss on time, an illegal move or ponder move, an engine that
// does not answer (a hang) or exits. Match managers such as fastchess cannot
// ponder; this fills that gap.
//
//   node scripts/ponder_match.mjs --games 400 --tc 1+0.05 --book data/books/8moves_v3.pgn \
//     --engine name=a cmd=build/kestrune args=--extended option.Threads=2 option.Ponder=true \
//     --engine name=b cmd=build/kestrune args=--extended option.Threads=2 option.Ponder=true \
//              "option.Move Overhead=50"
//
// Needs chess.js from web/node_modules (cd web && npm ci). Exit status 1 when
// any fault was seen.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { Chess } = createRequire(join(here, '..', 'web', 'package.json'))('chess.js');

// An engine's answer may come this late past its own clock before the
// harness calls it a hang rather than a slow move.
const HANG_GRACE_MS = 10000;
// A stopped ponder search must answer within this.
const STOP_ANSWER_MS = 2000;
const MAX_PLIES = 600;

function parseArgs(argv) {
  const settings = { games: 2, tc: '1+0.05', book: null, seed: 1, engines: [] };
  let engine = null;
  for (let i = 0; i < argv.length; ++i) {
    const word = argv[i];
    if (word === '--engine') {
      engine = { name: `engine${settings.engines.length + 1}`, cmd: null, args: [], options: [] };
      settings.engines.push(engine);
    } else if (word.startsWith('--')) {
      engine = null;
      if (!['--games', '--tc', '--book', '--seed'].includes(word)) throw new Error(`unknown flag ${word}`);
      const value = argv[++i];
      if (value === undefined) throw new Error(`${word} needs a value`);
      settings[word.slice(2)] = value;
    } else if (engine) {
      const eq = word.indexOf('=');
      const key = word.slice(0, eq);
      const value = word.slice(eq + 1);
      if (key === 'name') engine.name = value;
      else if (key === 'cmd') engine.cmd = value;
      else if (key === 'args') engine.args = value.split(' ').filter(Boolean);
      else if (key.startsWith('option.')) engine.options.push([key.slice(7), value]);
      else throw new Error(`unknown engine setting ${word}`);
    } else {
      throw new Error(`unexpected ${word}`);
    }
  }
  if (settings.engines.length !== 2 || settings.engines.some((e) => !e.cmd)) {
    throw new Error('give two --engine entries, each with cmd=');
  }
  const [base, inc] = settings.tc.split('+').map(Number);
  settings.baseMs = Math.round(base * 1000);
  settings.incMs = Math.round((inc || 0) * 1000);
  settings.games = Number(settings.games);
  return settings;
}

class Engine {
  constructor(setup) {
    this.setup = setup;
    this.lines = [];
    this.waiter = null;
    this.exited = false;
    this.process = spawn(setup.cmd, setup.args, { stdio: ['pipe', 'pipe', 'inherit'] });
    this.process.on('exit', () => {
      this.exited = true;
      this.wake();
    });
    this.process.stdin.on('error', () => {});
    createInterface({ input: this.process.stdout }).on('line', (line) => {
      this.lines.push(line);
      this.wake();
    });
  }

  wake() {
    if (this.waiter) this.waiter();
  }

  send(line) {
    if (!this.exited) this.process.stdin.write(line + '\n');
  }

  // The first line that starts with `prefix` (earlier lines are dropped), or
  // null when none came within `timeoutMs` or the engine exited.
  async expect(prefix, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      while (this.lines.length > 0) {
        const line = this.lines.shift();
        if (line.startsWith(prefix)) return line;
      }
      if (this.exited) return null;
      const left = deadline - Date.now();
      if (left <= 0) return null;
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiter = () => {
          clearTimeout(timer);
          resolve();
        };
      });
      this.waiter = null;
    }
  }

  async start() {
    this.send('uci');
    if (!(await this.expect('uciok', 10000))) throw new Error(`${this.setup.name}: no uciok`);
    for (const [name, value] of this.setup.options) this.send(`setoption name ${name} value ${value}`);
    await this.ready();
  }

  async ready() {
    this.send('isready');
    return (await this.expect('readyok', 10000)) !== null;
  }

  quit() {
    this.send('quit');
    setTimeout(() => this.process.kill(), 2000).unref();
  }
}

function openings(path) {
  if (!path) return [[]];
  const text = readFileSync(path, 'utf8');
  const list = [];
  for (const block of text.split(/\n(?=\[Event )/)) {
    const board = new Chess();
    try {
      board.loadPgn(block);
    } catch {
      continue;
    }
    list.push(board.history({ verbose: true }).map((m) => m.lan));
  }
  return list;
}

// A small seeded generator, so a run's opening order can be repeated.
function shuffled(list, seed) {
  let state = BigInt(seed) || 1n;
  const next = () => {
    state = (state * 6364136223846793005n + 1442695040888963407n) & 0xffffffffffffffffn;
    return Number(state >> 33n);
  };
  const copy = list.slice();
  for (let i = copy.length - 1; i > 0; --i) {
    const j = next() % (i + 1);
    [copy[i], copy[j]] = [copy[j], copy[i]];
  }
  return copy;
}

function toMove(board, text) {
  if (!/^[a-h][1-8][a-h][1-8][qrbn]?$/.test(text)) return null;
  try {
    return board.move({ from: text.slice(0, 2), to: text.slice(2, 4), promotion: text[4] });
  } catch {
    return null;
  }
}

function isLegal(board, text) {
  const copy = new Chess(board.fen());
  return toMove(copy, text) !== null;
}

function positionLine(moves) {
  return moves.length === 0 ? 'position startpos' : `position startpos moves ${moves.join(' ')}`;
}

const stats = {
  games: 0,
  faults: [],
  ponderHits: 0,
  ponderMisses: 0,
  moves: 0,
  leastClockLeftMs: Infinity,
  score: new Map(),
};

function fault(text) {
  stats.faults.push(text);
  console.log(`FAULT ${text}`);
}

// One game; returns the winner's index (0 or 1), or -1 for a draw.
async function playGame(settings, engines, whiteIndex, opening, gameNumber) {
  const board = new Chess();
  const moves = [];
  for (const m of opening) {
    toMove(board, m);
    moves.push(m);
  }
  for (const e of engines) {
    e.send('ucinewgame');
    if (!(await e.ready())) {
      fault(`game ${gameNumber}: ${e.setup.name} did not answer isready`);
    }
    e.ponder = null;
  }
  const clocks = [settings.baseMs, settings.baseMs];
  const goArgs = () => {
    const white = clocks[whiteIndex];
    const black = clocks[1 - whiteIndex];
    return `wtime ${white} btime ${black} winc ${settings.incMs} binc ${settings.incMs}`;
  };
  let result = null;
  while (result === null) {
    const mover = board.turn() === 'w' ? whiteIndex : 1 - whiteIndex;
    const engine = engines[mover];
    const last = moves[moves.length - 1];
    let started;
    if (engine.ponder !== null && engine.ponder === last) {
      engine.send('ponderhit');
      started = Date.now();
      ++stats.ponderHits;
    } else {
      if (engine.ponder !== null) {
        engine.send('stop');
        ++stats.ponderMisses;
        if ((await engine.expect('bestmove', STOP_ANSWER_MS)) === null) {
          fault(`game ${gameNumber}: ${engine.setup.name} did not answer stop while pondering`);
          return { winner: 1 - mover, reason: 'hang' };
        }
      }
      engine.send(positionLine(moves));
      engine.send(`go ${goArgs()}`);
      started = Date.now();
    }
    engine.ponder = null;
    const answer = await engine.expect('bestmove', clocks[mover] + HANG_GRACE_MS);
    const used = Date.now() - started;
    if (answer === null) {
      fault(`game ${gameNumber}: ${engine.setup.name} ${engine.exited ? 'exited' : 'hung'} (${used} ms)`);
      return { winner: 1 - mover, reason: 'hang' };
    }
    clocks[mover] -= used;
    if (clocks[mover] < 0) {
      fault(`game ${gameNumber}: ${engine.setup.name} lost on time, ${-clocks[mover]} ms over`);
      return { winner: 1 - mover, reason: 'time' };
    }
    stats.leastClockLeftMs = Math.min(stats.leastClockLeftMs, clocks[mover]);
    clocks[mover] += settings.incMs;
    const words = answer.split(/\s+/);
    const played = words[1];
    if (!toMove(board, played)) {
      fault(`game ${gameNumber}: ${engine.setup.name} played the illegal move ${played}`);
      return { winner: 1 - mover, reason: 'illegal' };
    }
    moves.push(played);
    ++stats.moves;
    if (board.isCheckmate()) result = { winner: mover, reason: 'mate' };
    else if (board.isStalemate()) result = { winner: -1, reason: 'stalemate' };
    else if (board.isThreefoldRepetition()) result = { winner: -1, reason: 'repetition' };
    else if (board.isInsufficientMaterial()) result = { winner: -1, reason: 'material' };
    else if (board.isDrawByFiftyMoves()) result = { winner: -1, reason: 'fifty moves' };
    else if (moves.length >= MAX_PLIES) result = { winner: -1, reason: 'adjudicated' };
    if (result === null && words[2] === 'ponder') {
      const expected = words[3];
      if (!isLegal(board, expected)) {
        fault(`game ${gameNumber}: ${engine.setup.name} named the illegal ponder move ${expected}`);
      } else {
        engine.send(positionLine([...moves, expected]));
        engine.send(`go ponder ${goArgs()}`);
        engine.ponder = expected;
      }
    }
  }
  for (const e of engines) {
    if (e.ponder !== null) {
      e.send('stop');
      if ((await e.expect('bestmove', STOP_ANSWER_MS)) === null) {
        fault(`game ${gameNumber}: ${e.setup.name} did not answer stop after the game`);
      }
      e.ponder = null;
    }
  }
  return result;
}

async function main() {
  const settings = parseArgs(process.argv.slice(2));
  const list = shuffled(openings(settings.book), Number(settings.seed));
  const engines = settings.engines.map((setup) => new Engine(setup));
  await Promise.all(engines.map((e) => e.start()));
  for (const e of engines) stats.score.set(e.setup.name, { win: 0, loss: 0, draw: 0 });
  for (let game = 0; game < settings.games; ++game) {
    const opening = list[Math.floor(game / 2) % list.length];
    const whiteIndex = game % 2;
    for (const e of engines) {
      if (e.exited) {
        fault(`${e.setup.name} is gone; restarting it`);
        const index = engines.indexOf(e);
        engines[index] = new Engine(e.setup);
        await engines[index].start();
      }
    }
    const { winner, reason } = await playGame(settings, engines, whiteIndex, opening, game + 1);
    ++stats.games;
    engines.forEach((e, index) => {
      const score = stats.score.get(e.setup.name);
      if (winner === -1) ++score.draw;
      else if (winner === index) ++score.win;
      else ++score.loss;
    });
    const names = [engines[whiteIndex].setup.name, engines[1 - whiteIndex].setup.name];
    const text = winner === -1 ? '1/2-1/2' : winner === whiteIndex ? '1-0' : '0-1';
    console.log(`game ${game + 1}: ${names[0]} - ${names[1]} ${text} (${reason})`);
  }
  engines.forEach((e) => e.quit());
  const [first] = settings.engines;
  const s = stats.score.get(first.name);
  console.log(`games ${stats.games}, moves ${stats.moves}, ${first.name}: +${s.win} -${s.loss} =${s.draw}`);
  console.log(`ponderhit ${stats.ponderHits}, ponder miss ${stats.ponderMisses}, least clock left ${stats.leastClockLeftMs} ms`);
  console.log(`faults ${stats.faults.length}`);
  process.exit(stats.faults.length === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error.message);
  process.exit(2);
});
