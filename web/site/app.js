// The page: a game against kestrune and an analysis view. chess.js keeps the
// game and checks the moves; the engine runs in a Web Worker (kestrune/browser.js).
import { Chess, DEFAULT_POSITION } from './vendor/chess.js';
import { startEngine } from './kestrune/browser.js';

const $ = (id) => document.getElementById(id);
const GLYPHS = { k: '\u265a', q: '\u265b', r: '\u265c', b: '\u265d', n: '\u265e', p: '\u265f' };

const game = new Chess();
let orientation = 'w';
let human = 'w';
let selected = null;
let drag = null;

// Every "go" is answered by one "bestmove", in order; a search the page no
// longer wants (take back, new game) is marked cancelled and its answer ignored.
const searches = [];
const lines = new Map();
// The move a hint suggests, drawn as an arrow until the next move.
let hint = null;
// The engine's evaluation of the position after each ply, in pawns from
// White's side (mates at +-10), from the first line of its latest search there.
const evaluations = [];

// The extended profile: levels by UCI_Elo, and full strength.
const engine = startEngine({
  profile: 'extended',
  options: { Hash: 32 },
  onLine: receive,
  onError: (line) => console.warn('kestrune:', line),
});
// Without a clock, a level's move takes at most this long; its node budget
// usually ends it sooner. With one, the engine spends its own time.
const MOVE_TIME_MS = 1000;

// The clocks: milliseconds left for each side; the side whose clock runs,
// since when; a side whose time ran out.
const clock = { enabled: false, w: 0, b: 0, increment: 0, running: null, since: 0, flagged: null };

function resetClock() {
  const [minutes, seconds] = $('time-control').value.split('+').map(Number);
  clock.enabled = $('time-control').value !== 'none';
  clock.w = clock.b = minutes * 60000;
  clock.increment = seconds * 1000;
  clock.flagged = null;
  clock.running = clock.enabled ? game.turn() : null;
  clock.since = performance.now();
  showClocks();
}

function timeLeft(side) {
  return clock[side] - (clock.running === side ? performance.now() - clock.since : 0);
}

// After a move: the mover's time is charged and its increment added; the other clock starts.
function switchClock() {
  if (!clock.enabled || clock.flagged) return;
  const mover = game.turn() === 'w' ? 'b' : 'w';
  if (clock.running === mover) clock[mover] = timeLeft(mover) + clock.increment;
  clock.running = game.isGameOver() ? null : game.turn();
  clock.since = performance.now();
}

function showClocks() {
  for (const side of ['w', 'b']) {
    const element = $(side === 'w' ? 'clock-white' : 'clock-black');
    const left = Math.max(0, timeLeft(side));
    const seconds = Math.ceil(left / 1000);
    element.textContent = clock.enabled ? `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}` : '-';
    element.classList.toggle('running', clock.running === side);
    element.dataset.ms = String(Math.round(left));
  }
}

function ended() {
  return game.isGameOver() || clock.flagged !== null;
}

setInterval(() => {
  if (clock.running && timeLeft(clock.running) <= 0) {
    clock.flagged = clock.running;
    clock[clock.running] = 0;
    clock.running = null;
    cancelAll();
    update();
  }
  showClocks();
}, 100);
$('flavour').textContent = engine.threaded ? 'threads' : 'single thread (no cross-origin isolation)';
send('uci');

function send(line) {
  engine.send(line);
}

function receive(line) {
  if (line.startsWith('id name ')) {
    $('engine-name').textContent = line.slice(8);
  } else if (line === 'uciok') {
    document.body.dataset.engine = 'ready';
    update();
  } else if (line.startsWith('info ') && line.includes(' pv ')) {
    progress(line);
  } else if (line.startsWith('bestmove')) {
    answered(line.split(' ')[1]);
  }
}

// A move at the chosen strength, or an analysis at full strength.
function go(kind, limits) {
  const search = { kind, cancelled: false, fen: game.fen(), ply: game.history().length };
  searches.push(search);
  lines.clear();
  showLines();
  const elo = kind === 'move' ? $('level').value : 'full';
  send(`setoption name UCI_LimitStrength value ${elo !== 'full'}`);
  if (elo !== 'full') send(`setoption name UCI_Elo value ${elo}`);
  send(`setoption name MultiPV value ${kind === 'analysis' ? $('multipv').value : 1}`);
  const start = startFen();
  const moves = game.history().length ? ' moves ' + uciHistory().join(' ') : '';
  send(`position ${start === DEFAULT_POSITION ? 'startpos' : `fen ${start}`}${moves}`);
  send(`go ${limits}`);
  update();
}

// Cancels what runs; an analysis that the page stops still shows its lines.
function cancelAll() {
  for (const search of searches) search.cancelled = search.kind !== 'analysis' || search.cancelled;
  if (searches.length) send('stop');
}

function answered(move) {
  const search = searches.shift();
  if (!search) return;
  if (search.kind === 'move' && !search.cancelled && move && move !== '(none)') {
    play({ from: move.slice(0, 2), to: move.slice(2, 4), promotion: move[4] });
  }
  if (search.kind === 'analysis') {
    $('analysis-status').textContent = `stopped: best move ${san(search.fen, move) || move}`;
    document.body.dataset.analysis = 'stopped';
  }
  if (search.kind === 'hint' && !search.cancelled && move && move !== '(none)') {
    hint = move;
    $('status').dataset.hint = san(search.fen, move) || move;
  }
  update();
  engineMove();
}

function thinking() {
  return searches.some((search) => !search.cancelled && search.kind === 'move');
}

function analysing() {
  return searches.some((search) => !search.cancelled && search.kind === 'analysis');
}

function hinting() {
  return searches.some((search) => !search.cancelled && search.kind === 'hint');
}

function engineMove() {
  if (!searches.length && !ended() && game.turn() !== human && document.body.dataset.engine === 'ready') {
    const limits = clock.enabled
      ? `wtime ${Math.max(1, Math.round(timeLeft('w')))} btime ${Math.max(1, Math.round(timeLeft('b')))} ` +
        `winc ${clock.increment} binc ${clock.increment}`
      : `movetime ${MOVE_TIME_MS}`;
    go('move', limits);
  }
}

// chess.js records a set-up position in the FEN header (from load() or a PGN).
function startFen() {
  return game.getHeaders().FEN || DEFAULT_POSITION;
}

function uciHistory() {
  return game.history({ verbose: true }).map((move) => move.from + move.to + (move.promotion || ''));
}

function san(fen, uci) {
  try {
    const board = new Chess(fen);
    return board.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] }).san;
  } catch {
    return null;
  }
}

// A progress line: the row of its multipv number, scores from White's side.
function progress(line) {
  const search = searches[0];
  if (!search) return;
  const words = line.split(' ');
  const field = (name) => words[words.indexOf(name) + 1];
  const pv = words.slice(words.indexOf('pv') + 1).filter(Boolean);
  const white = search.fen.split(' ')[1] === 'w' ? 1 : -1;
  const kind = field('score');
  const value = Number(words[words.indexOf('score') + 2]) * white;
  const score = kind === 'mate' ? `#${value}` : (value / 100).toFixed(2);
  const board = new Chess(search.fen);
  const moves = [];
  for (const uci of pv) {
    try {
      moves.push(board.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] }).san);
    } catch {
      break;
    }
  }
  lines.set(Number(field('multipv') || 1), { depth: field('depth'), score, pv: moves.join(' '), first: pv[0] });
  if (Number(field('multipv') || 1) === 1) {
    showEvaluation(kind, value, score);
    evaluations[search.ply] = kind === 'mate' ? Math.sign(value) * 10 : Math.max(-10, Math.min(10, value / 100));
    drawGraph();
  }
  showLines();
}

// The evaluation graph: plies across, pawns up (White) and down, clipped at +-5.
function drawGraph() {
  evaluations.length = Math.min(evaluations.length, game.history().length + 1);
  const width = Math.max(20, evaluations.length - 1);
  const y = (pawns) => (5 - Math.max(-5, Math.min(5, pawns))).toFixed(2);
  const points = [];
  evaluations.forEach((pawns, ply) => pawns !== undefined && points.push(`${ply},${y(pawns)}`));
  const graph = $('eval-graph');
  graph.setAttribute('viewBox', `0 0 ${width} 10`);
  graph.innerHTML = `<line class="zero" x1="0" y1="5" x2="${width}" y2="5"/>` +
    `<line class="now" x1="${game.history().length}" y1="0" x2="${game.history().length}" y2="10"/>` +
    `<polyline points="${points.join(' ')}"/>`;
  graph.dataset.points = String(points.length);
}

// White's share of the bar: even at 0, about three quarters at +3 pawns, all of it for a mate.
function showEvaluation(kind, value, text) {
  const share = kind === 'mate' ? (value > 0 ? 1 : 0) : 1 / (1 + Math.exp(-value / 250));
  $('eval-white').style.height = `${(share * 100).toFixed(1)}%`;
  $('eval-text').textContent = text;
  document.body.dataset.evaluation = text;
}

function showLines() {
  drawArrows();
  const body = $('lines').tBodies[0];
  body.replaceChildren();
  // A line not yet searched as deep as the first one is from the previous depth.
  const depth = Number(lines.get(1)?.depth || 0);
  for (const [number, line] of [...lines].sort((a, b) => a[0] - b[0])) {
    const row = body.insertRow();
    row.classList.toggle('previous', Number(line.depth) < depth);
    for (const text of [number, line.depth, line.score, line.pv]) row.insertCell().textContent = text;
  }
}

function play(move) {
  try {
    game.move(move);
  } catch {
    return false;
  }
  selected = null;
  forgetHint();
  switchClock();
  update();
  return true;
}

function forgetHint() {
  hint = null;
  delete $('status').dataset.hint;
}

function tryMove(from, to) {
  if (game.turn() !== human || thinking() || ended()) return false;
  const legal = game.moves({ square: from, verbose: true }).find((move) => move.to === to);
  if (!legal) return false;
  if (analysing() || hinting()) cancelAll();
  play({ from, to, promotion: legal.promotion ? $('promotion').value : undefined });
  engineMove();
  return true;
}

// The board, rank 8 at the top unless flipped.
function drawBoard() {
  // White's part of the evaluation bar sits on White's side of the board.
  $('eval-bar').classList.toggle('flipped', orientation === 'b');
  const board = $('board');
  board.replaceChildren();
  const files = 'abcdefgh';
  const last = game.history({ verbose: true }).at(-1);
  const targets = selected ? game.moves({ square: selected, verbose: true }).map((move) => move.to) : [];
  for (let row = 0; row < 8; row++) {
    for (let column = 0; column < 8; column++) {
      const file = orientation === 'w' ? column : 7 - column;
      const rank = orientation === 'w' ? 7 - row : row;
      const name = files[file] + (rank + 1);
      const square = document.createElement('div');
      square.className = `square ${(file + rank) % 2 ? 'light' : 'dark'}`;
      square.dataset.square = name;
      const piece = game.get(name);
      if (piece) {
        const glyph = document.createElement('span');
        glyph.className = `piece ${piece.color}`;
        glyph.textContent = GLYPHS[piece.type];
        square.append(glyph);
        if (piece.type === 'k' && piece.color === game.turn() && game.inCheck()) square.classList.add('check');
      }
      if (name === selected) square.classList.add('selected');
      if (targets.includes(name)) square.classList.add('target');
      if (last && (last.from === name || last.to === name)) square.classList.add('last');
      board.append(square);
    }
  }
  drawArrows();
}

// Arrows over the board: the first move of each analysis line (fainter for
// later lines) and a hint, in a viewBox of eight by eight squares.
function drawArrows() {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.id = 'arrows';
  svg.setAttribute('viewBox', '0 0 8 8');
  const head = (id, colour) => `<marker id="${id}" viewBox="0 0 4 4" refX="2" refY="2" markerWidth="2.2" ` +
    `markerHeight="2.2" orient="auto"><path d="M0,0 L4,2 L0,4 z" fill="${colour}"/></marker>`;
  svg.innerHTML = `<defs>${head('head-line', '#1b6fd1')}${head('head-hint', '#2a9d4b')}</defs>`;
  const centre = (name) => {
    const file = name.charCodeAt(0) - 97;
    const rank = Number(name[1]) - 1;
    return orientation === 'w' ? [file + 0.5, 7.5 - rank] : [7.5 - file, rank + 0.5];
  };
  const arrows = [];
  if (analysing() || document.body.dataset.analysis === 'stopped') {
    // Lines left from the previous depth would repeat a move that has moved up.
    const depth = Number(lines.get(1)?.depth || 0);
    for (const [number, line] of lines) {
      if (line.first && Number(line.depth) >= depth) arrows.push({ move: line.first, kind: `line line-${number}` });
    }
  }
  if (hint) arrows.push({ move: hint, kind: 'hint' });
  for (const { move, kind } of arrows) {
    const [x1, y1] = centre(move.slice(0, 2));
    const [x2, y2] = centre(move.slice(2, 4));
    const length = Math.hypot(x2 - x1, y2 - y1);
    const arrow = document.createElementNS('http://www.w3.org/2000/svg', 'line');
    // Shortened so that the head ends inside the target square.
    const end = (length - 0.3) / length;
    Object.entries({ x1, y1, x2: x1 + (x2 - x1) * end, y2: y1 + (y2 - y1) * end, class: kind,
      'marker-end': `url(#head-${kind === 'hint' ? 'hint' : 'line'})`, 'data-move': move }).forEach(([key, value]) => arrow.setAttribute(key, value));
    svg.append(arrow);
  }
  $('arrows')?.remove();
  $('board').append(svg);
}

function result() {
  if (clock.flagged) return `${clock.flagged === 'w' ? 'White' : 'Black'} lost on time`;
  if (game.isCheckmate()) return `checkmate: ${game.turn() === 'w' ? 'Black' : 'White'} wins`;
  if (game.isStalemate()) return 'draw: stalemate';
  if (game.isInsufficientMaterial()) return 'draw: insufficient material';
  if (game.isThreefoldRepetition()) return 'draw: threefold repetition';
  if (game.isDraw()) return 'draw: fifty-move rule';
  return null;
}

function update() {
  drawBoard();
  drawGraph();
  const moves = $('moves');
  moves.replaceChildren();
  const history = game.history();
  for (let i = 0; i < history.length; i += 2) {
    const item = document.createElement('li');
    item.textContent = history.slice(i, i + 2).join(' ');
    moves.append(item);
  }
  const over = result();
  $('status').textContent =
    over || (thinking() ? 'kestrune is thinking...' : game.turn() === human ? 'your move' : 'waiting');
  document.body.dataset.plies = String(history.length);
  document.body.dataset.over = over ? 'yes' : 'no';
  $('stop').disabled = !analysing();
  $('analyse').disabled = analysing() || thinking() || hinting();
  $('hint').disabled = analysing() || thinking() || hinting() || over !== null || game.turn() !== human;
  if ($('status').dataset.hint && !over) $('status').textContent = `hint: ${$('status').dataset.hint}`;
}

function squareAt(x, y) {
  return document.elementFromPoint(x, y)?.closest('.square')?.dataset.square;
}

// Click a piece then a square, or drag the piece there.
$('board').addEventListener('pointerdown', (event) => {
  const name = squareAt(event.clientX, event.clientY);
  if (!name) return;
  if (selected && selected !== name && tryMove(selected, name)) return;
  const piece = game.get(name);
  selected = piece && piece.color === human ? name : null;
  if (selected) drag = { from: name, x: event.clientX, y: event.clientY, ghost: null };
  drawBoard();
});
window.addEventListener('pointermove', (event) => {
  if (!drag) return;
  if (!drag.ghost && Math.hypot(event.clientX - drag.x, event.clientY - drag.y) > 4) {
    drag.ghost = document.createElement('div');
    drag.ghost.id = 'drag';
    const piece = game.get(drag.from);
    drag.ghost.className = `piece ${piece.color}`;
    drag.ghost.textContent = GLYPHS[piece.type];
    document.body.append(drag.ghost);
  }
  if (drag.ghost) Object.assign(drag.ghost.style, { left: `${event.clientX}px`, top: `${event.clientY}px` });
});
window.addEventListener('pointerup', (event) => {
  if (!drag) return;
  const { from, ghost } = drag;
  drag = null;
  if (ghost) {
    ghost.remove();
    const to = squareAt(event.clientX, event.clientY);
    if (to && to !== from) tryMove(from, to);
  }
});

$('new-game').addEventListener('click', () => {
  cancelAll();
  game.reset();
  human = $('side').value;
  orientation = human;
  selected = null;
  forgetHint();
  send('ucinewgame');
  resetClock();
  update();
  engineMove();
});
$('take-back').addEventListener('click', () => {
  cancelAll();
  game.undo();
  if (game.turn() !== human) game.undo();
  selected = null;
  forgetHint();
  update();
});
$('flip').addEventListener('click', () => {
  orientation = orientation === 'w' ? 'b' : 'w';
  drawBoard();
});
// Threads: an open-ended analysis until Stop; one thread: a bounded one.
$('analyse').addEventListener('click', () => {
  $('analysis-status').textContent = 'analysing...';
  document.body.dataset.analysis = 'running';
  go('analysis', engine.threaded ? 'infinite' : 'movetime 3000');
});
// A hint: what the engine at full strength would play here, in a second.
$('hint').addEventListener('click', () => {
  document.body.dataset.analysis = '';
  go('hint', 'movetime 1000');
});
$('stop').addEventListener('click', () => {
  $('analysis-status').textContent = 'stopping...';
  send('stop');
});

$('export-pgn').addEventListener('click', () => {
  $('game-text').value = game.pgn();
  $('game-io-status').textContent = `${game.history().length} plies`;
});
// A FEN is six fields, the first with seven slashes; anything else is read as PGN.
$('load-game').addEventListener('click', () => {
  const text = $('game-text').value.trim();
  const loaded = new Chess();
  try {
    if (/^\S+(\/\S+){7} [wb] /.test(text)) loaded.load(text);
    else loaded.loadPgn(text);
  } catch (error) {
    $('game-io-status').textContent = `not loaded: ${error.message}`;
    return;
  }
  cancelAll();
  game.loadPgn(loaded.pgn());
  selected = null;
  forgetHint();
  send('ucinewgame');
  resetClock();
  $('game-io-status').textContent = `loaded: ${game.history().length} plies, ${game.turn() === 'w' ? 'White' : 'Black'} to move`;
  update();
  engineMove();
});

// Installable and offline: sw.js keeps the page and the engine in a cache.
if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js');

// For the page's tests: the legal moves of the side to move.
window.kestrune = { legalMoves: () => game.moves({ verbose: true }), fen: () => game.fen() };

resetClock();
update();
