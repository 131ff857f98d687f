// Drives the web page in Debian's chromium (headless), served by web/serve.mjs
// with the cross-origin isolation headers (the threaded engine) and without
// (the single-threaded one):
//   node web/test/browser-test.mjs SITE_FOLDER SCREENSHOT.png
// In each: no console errors, the engine names itself, a game of ten moves
// (one dragged, the rest clicked) against it, an analysis with two lines that
// is stopped, take back, flip and new game; then the package's startEngine
// with the extended profile and its options, each session in a fresh engine;
// last, a reload with the server gone (the service worker's cache).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { serve } from '../serve.mjs';

const site = resolve(process.argv[2] || 'build-web/site');
const screenshot = resolve(process.argv[3] || 'build/web-screenshot.png');
const { Chess } = await import(pathToFileURL(join(site, 'vendor/chess.js')).href);
const MOVES = 10;
const VALUES = { p: 1, n: 3, b: 3, r: 5, q: 9, k: 0 };

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// The extended profile from the page: start choices, the lines sent, and what
// the answer must show. `threaded` limits a case to one flavour; each session
// ends at its last "bestmove".
// White castles with h1, written as the king taking its rook (f1h1).
const CHESS960_FEN = 'bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRK1R w HEhe - 0 1';
const EXTENDED_CASES = [
  { name: 'a level with three lines', choices: { profile: 'extended', options: { MultiPV: 3, UCI_LimitStrength: true, UCI_Elo: 1500 } },
    lines: ['uci', 'go depth 5'], expect: [/^option name UCI_Elo /, / multipv 3 /, /^bestmove [a-h][1-8][a-h][1-8]/] },
  { name: 'Chess960 castling', choices: { args: ['--extended'], options: { UCI_Chess960: true, 'Move Overhead': 50 } },
    lines: [`position fen ${CHESS960_FEN} moves f1h1`, 'd', 'go depth 4'],
    expect: [/^Fen: bqnbrkrn\/pppppppp\/8\/8\/8\/8\/PPPPPPPP\/BQNBRRK1 b /, /^bestmove [a-h][1-8][a-h][1-8]/] },
  { name: 'Hash and two threads', threaded: true, choices: { profile: 'extended', options: { Hash: 64, Threads: 2 } },
    lines: ['go movetime 500'], expect: [/^bestmove /], refuse: /^info string/ },
  { name: 'one thread only', threaded: false, choices: { profile: 'extended', options: { Hash: 64, Threads: 2 } },
    lines: ['go depth 4'], expect: [/^info string the system started only 1 threads$/, /^bestmove /] },
  { name: 'ponder, then ponderhit', threaded: true, choices: { profile: 'extended', options: { Ponder: true } },
    lines: ['position startpos moves e2e4', 'go ponder wtime 2000 btime 2000', { after: /^info depth 3 /, line: 'ponderhit' }],
    expect: [/^bestmove [a-h][1-8][a-h][1-8] ponder [a-h][1-8][a-h][1-8]/] },
  { name: 'stop ends an endless search', threaded: true, choices: { profile: 'extended', options: { MultiPV: 2 } },
    lines: ['go infinite', { after: /^info depth 4 /, line: 'stop' }], expect: [/ multipv 2 /, /^bestmove /] },
];

// Runs one case in the page through kestrune/browser.js; resolves with the lines.
function extendedSession(page, flavour, { choices, lines }) {
  const serialised = lines.map((item) => (typeof item === 'string' ? { line: item } : { after: item.after.source, line: item.line }));
  return page.evaluate(async (flavour, choices, lines) => {
    const { startEngine } = await import('/kestrune/browser.js');
    return new Promise((resolve, reject) => {
      const seen = [];
      const waiting = lines.filter((item) => item.after).map((item) => ({ ...item, after: new RegExp(item.after) }));
      const timer = setTimeout(() => { engine.terminate(); reject(new Error(`no answer: ${seen.join(' | ')}`)); }, 60000);
      const engine = startEngine({
        ...choices,
        flavour,
        onLine(line) {
          seen.push(line);
          for (const item of waiting.filter((item) => !item.sent && item.after.test(line))) {
            item.sent = true;
            engine.send(item.line);
          }
          if (line.startsWith('bestmove')) {
            clearTimeout(timer);
            engine.terminate();
            resolve(seen);
          }
        },
      });
      for (const item of lines) if (!item.after) engine.send(item.line);
    });
  }, flavour, choices, serialised);
}

// The tester's move: never one that allows mate in one; the best capture by
// value, else a fixed pseudo-random pick, so that the game is repeatable.
function chooseMove(fen, ply) {
  const safe = new Chess(fen).moves({ verbose: true }).filter((move) => {
    const board = new Chess(fen);
    board.move(move);
    return !board.moves({ verbose: true }).some((reply) => {
      board.move(reply);
      const mate = board.isCheckmate();
      board.undo();
      return mate;
    });
  });
  check(safe.length > 0, `no safe move in ${fen}`);
  const captures = safe.filter((move) => move.captured && VALUES[move.captured] >= VALUES[move.piece]);
  if (captures.length) return captures.sort((a, b) => VALUES[b.captured] - VALUES[a.captured])[0];
  return safe[(ply * 7919 + 13) % safe.length];
}

async function run(isolated) {
  const server = await serve(site, { isolated });
  const profile = mkdtempSync(join(tmpdir(), 'kestrune-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const errors = [];
  const name = isolated ? 'isolated' : 'not isolated';
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1100, height: 720 });
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(`${message.text()} (${message.location().url || 'page'})`);
    });
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('requestfailed', (request) => errors.push(`request failed: ${request.url()}`));
    await page.goto(`http://127.0.0.1:${server.address().port}/`);

    await page.waitForSelector('body[data-engine="ready"]', { timeout: 60000 });
    const identity = await page.$eval('#engine-name', (element) => element.textContent);
    check(identity.startsWith('kestrune '), `engine name: ${identity}`);
    check((await page.evaluate(() => crossOriginIsolated)) === isolated, 'crossOriginIsolated');
    const flavour = await page.$eval('#flavour', (element) => element.textContent);
    check(flavour.startsWith(isolated ? 'threads' : 'single'), `flavour: ${flavour}`);
    console.log(`${name}: the engine says "${identity}", ${flavour}`);

    await page.select('#level', '800');
    for (let move = 0; move < MOVES; move++) {
      await page.waitForFunction(
        (plies) => document.body.dataset.plies === String(plies) &&
          document.getElementById('status').textContent === 'your move',
        { timeout: 60000 }, 2 * move);
      const fen = await page.evaluate(() => window.kestrune.fen());
      const chosen = chooseMove(fen, move);
      // The board is redrawn on every press: squares are looked up afresh.
      const from = `[data-square="${chosen.from}"]`;
      const to = `[data-square="${chosen.to}"]`;
      if (move === 0) {
        // Dragged: pointer down on the piece, a few steps, released over the target.
        const a = await (await page.$(from)).boundingBox();
        const b = await (await page.$(to)).boundingBox();
        await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
        await page.mouse.down();
        await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 8 });
        await page.mouse.up();
      } else {
        await page.click(from);
        await page.click(to);
      }
      await page.waitForFunction((plies) => Number(document.body.dataset.plies) > plies, { timeout: 10000 },
        2 * move);
      check(await page.evaluate(() => document.body.dataset.over === 'no'), `the game ended at move ${move + 1}`);
    }
    await page.waitForFunction(() => document.body.dataset.plies === '20', { timeout: 60000 });
    const moves = await page.$$eval('#moves li', (items) => items.map((item) => item.textContent));
    check(moves.length === MOVES, `the move list shows ${moves.length} moves`);
    console.log(`${name}: played ${MOVES} moves: ${moves.map((m, i) => `${i + 1}. ${m}`).join(' ')}`);
    // The graph holds an evaluation for each position the engine moved from.
    const points = await page.$eval('#eval-graph', (graph) => Number(graph.dataset.points));
    check(points >= MOVES, `the evaluation graph has ${points} points`);

    // Analysis, two lines: threads search without limit until Stop; one
    // thread searches for three seconds and reads the stop after it.
    await page.waitForFunction(() => !document.getElementById('analyse').disabled, { timeout: 60000 });
    await page.select('#multipv', '2');
    await page.click('#analyse');
    await page.waitForFunction(() => {
      const rows = [...document.querySelectorAll('#lines tbody tr')];
      return rows.length === 2 && rows.every((row) => Number(row.cells[1].textContent) >= 4);
    }, { timeout: 60000 });
    await page.click('#stop');
    await page.waitForSelector('body[data-analysis="stopped"]', { timeout: 30000 });
    const lines = await page.$$eval('#lines tbody tr', (rows) => rows.map((row) =>
      [...row.cells].map((cell) => cell.textContent)));
    check(lines.length === 2, 'two analysis lines');
    for (const [number, depth, score, pv] of lines) {
      check(/^\d+$/.test(depth) && /^(#-?\d+|-?\d+\.\d\d)$/.test(score) && pv.split(' ').length >= 1 && pv,
        `analysis line ${number}: ${depth} ${score} ${pv}`);
    }
    // The evaluation bar follows the first line, from White's side.
    const bar = await page.evaluate(() => [document.body.dataset.evaluation, document.getElementById('eval-white').style.height]);
    check(bar[0] === lines[0][2] && /^\d+(\.\d)?%$/.test(bar[1]), `evaluation bar: ${bar.join(', ')} for ${lines[0][2]}`);
    // One arrow per line of the last depth, each a legal move from here.
    const arrows = await page.$$eval('#arrows line.line', (items) => items.map((item) => item.dataset.move));
    const current = await page.$$eval('#lines tbody tr:not(.previous)', (rows) => rows.length);
    const legal = (fen) => new Chess(fen).moves({ verbose: true }).map((move) => move.from + move.to + (move.promotion || ''));
    const here = await page.evaluate(() => window.kestrune.fen());
    check(arrows.length === current && current >= 1 && new Set(arrows).size === arrows.length &&
      arrows.every((move) => legal(here).includes(move)), `arrows: ${arrows.join(' ')} for ${current} lines`);
    const status = await page.$eval('#analysis-status', (element) => element.textContent);
    check(status.startsWith('stopped: best move'), `analysis status: ${status}`);
    console.log(`${name}: analysis stopped (${status}); lines: ${lines.map((l) => l.join(' ')).join(' | ')}; bar ${bar[1]} White`);
    if (isolated) {
      await page.screenshot({ path: screenshot, fullPage: true });
      console.log(`${name}: screenshot ${screenshot}`);
    }
    await page.click('#export-pgn');
    const pgn = await page.$eval('#game-text', (element) => element.value);
    check(pgn.includes(`1. ${moves[0]}`) && pgn.includes(`10. ${moves[9]}`), `PGN: ${pgn}`);
    // Take back (the last pair of moves), flip, new game.
    await page.click('#take-back');
    await page.waitForFunction(() => document.body.dataset.plies === '18', { timeout: 10000 });
    const corner = () => page.$eval('#board .square', (square) => square.dataset.square);
    check((await corner()) === 'a8', 'White at the bottom');
    await page.click('#flip');
    check((await corner()) === 'h1', 'flipped: Black at the bottom');
    await page.click('#flip');
    await page.click('#new-game');
    await page.waitForFunction(() => document.body.dataset.plies === '0' &&
      document.querySelectorAll('#moves li').length === 0, { timeout: 10000 });
    console.log(`${name}: take back, flip and new game answer`);

    // The PGN loads back into the same game; a FEN with Black to move is
    // set up and the engine (Black) answers from it.
    const load = async (text) => {
      await page.$eval('#game-text', (element, value) => { element.value = value; }, text);
      await page.click('#load-game');
    };
    await load(pgn);
    await page.waitForFunction(() => document.body.dataset.plies === '20', { timeout: 10000 });
    const reloaded = await page.$$eval('#moves li', (items) => items.map((item) => item.textContent));
    check(reloaded.join(' ') === moves.join(' '), `PGN round trip: ${reloaded.join(' ')}`);
    const setUp = 'r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 3 3';
    await load(setUp);
    await page.waitForFunction(() => document.body.dataset.plies === '1', { timeout: 60000 });
    const after = await page.evaluate(() => window.kestrune.fen());
    const reachable = new Chess(setUp).moves().some((move) => {
      const board = new Chess(setUp);
      board.move(move);
      return board.fen() === after;
    });
    check(reachable, `after the set-up: ${after} is no move from ${setUp}`);
    console.log(`${name}: PGN round trip of ${moves.length} moves; FEN set-up answered, now ${after}`);
    await page.click('#hint');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('hint: '), { timeout: 30000 });
    const hinted = await page.$$eval('#arrows line.hint', (items) => items.map((item) => item.dataset.move));
    check(hinted.length === 1 && legal(after).includes(hinted[0]), `hint arrow: ${hinted.join(' ')}`);
    console.log(`${name}: ${await page.$eval('#status', (element) => element.textContent)}, arrows ${arrows.join(' ')}`);
    await page.click('#new-game');

    for (const item of EXTENDED_CASES.filter((item) => item.threaded === undefined || item.threaded === isolated)) {
      const seen = await extendedSession(page, isolated ? 'threads' : 'single', item);
      for (const pattern of item.expect) {
        check(seen.some((line) => pattern.test(line)), `${item.name}: no line like ${pattern}: ${seen.join(' | ')}`);
      }
      check(!item.refuse || !seen.some((line) => item.refuse.test(line)), `${item.name}: ${seen.join(' | ')}`);
      console.log(`${name}: extended profile, ${item.name}: ${seen.at(-1)}`);
    }

    // A clocked game (1 min + 1 s): two moves each; every move is charged to
    // its side's clock and earns the increment, the engine's included.
    await page.select('#time-control', '1+1');
    await page.click('#new-game');
    for (let move = 0; move < 2; move++) {
      await page.waitForFunction((plies) => document.body.dataset.plies === String(plies) &&
        document.getElementById('status').textContent === 'your move', { timeout: 60000 }, 2 * move);
      const chosen = chooseMove(await page.evaluate(() => window.kestrune.fen()), move);
      await page.click(`[data-square="${chosen.from}"]`);
      await page.click(`[data-square="${chosen.to}"]`);
    }
    await page.waitForFunction(() => document.body.dataset.plies === '4', { timeout: 60000 });
    const clocks = await page.$$eval('#clocks b', (items) => items.map((item) => [item.textContent, Number(item.dataset.ms)]));
    check(clocks.every(([text, ms]) => /^[01]:\d\d$/.test(text) && ms > 50000 && ms < 62000), `clocks: ${JSON.stringify(clocks)}`);
    console.log(`${name}: a clocked game: ${clocks.map(([text]) => text).join(' against ')} after two moves each`);

    // A phone's screen: the page fits its width, the board and bar included.
    // (Chromium reloads the page for a mobile viewport.)
    await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    await page.waitForSelector('body[data-engine="ready"]', { timeout: 60000 });
    const fit = await page.evaluate(() => [document.documentElement.scrollWidth,
      document.getElementById('board-area').getBoundingClientRect().right]);
    check(fit[0] <= 390 && fit[1] <= 390, `on a phone: page ${fit[0]} px, board to ${fit[1]} px`);
    if (isolated) await page.screenshot({ path: screenshot.replace(/\.png$/, '-phone.png'), fullPage: true });
    await page.setViewport({ width: 1100, height: 720 });

    // Offline: once the service worker holds the files, the page reloads with
    // the server gone, in the same flavour, and the engine answers again.
    await page.evaluate(() => navigator.serviceWorker.ready);
    server.closeAllConnections();
    await new Promise((done) => server.close(done));
    await page.reload();
    await page.waitForSelector('body[data-engine="ready"]', { timeout: 60000 });
    check((await page.evaluate(() => crossOriginIsolated)) === isolated, 'offline: crossOriginIsolated');
    const manifest = await page.evaluate(async () => (await fetch('manifest.webmanifest')).json());
    check(manifest.start_url && manifest.icons.length > 0, 'offline: the manifest');
    console.log(`${name}: offline reload: the engine answers, ${await page.$eval('#flavour', (element) => element.textContent)}`);
    check(errors.length === 0, `console errors: ${errors.join('; ')}`);
  } catch (error) {
    error.message = `${name}: ${error.message}${errors.length ? `\n  console errors: ${errors.join('\n  ')}` : ''}`;
    throw error;
  } finally {
    await browser.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

const only = process.env.KESTRUNE_BROWSER_FLAVOUR;
if (only !== 'single') await run(true);
if (only !== 'threads') await run(false);
console.log('browser: both flavours passed');
