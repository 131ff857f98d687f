#!/usr/bin/env python3
"""Fits the win/draw/loss model that turns a score into `wdl W D L`.

  scripts/wdl_fit.py GAMES.pgn [GAMES.pgn ...] [--holdout-percent 20]
      [--max-score CP | --choose-window 400,500,600,800,1000,0] [--json FILE]

Reads self-play games written by scripts/wdl_games.sh (UCI moves, each engine
move's comment holding its score, `{+0.31/8 0.001s}`), replays them on a small
board of its own to know the material of every position, and keeps each
position where the engine reported a score (book moves and mate scores left
out) as (score s in centipawns from the side to move, material, the game's
result from the side to move).

The model, as engines use it:

  m      = clamp(P + 3N + 3B + 5R + 9Q of both sides, 17, 78) / 58
  a(m)   = ((a0 * m + a1) * m + a2) * m + a3
  b(m)   = ((b0 * m + b1) * m + b2) * m + b3
  P(win) = 1 / (1 + exp((a(m) - s) / b(m)))
  P(loss)= 1 / (1 + exp((a(m) + s) / b(m)))
  P(draw)= 1 - P(win) - P(loss)

The 8 coefficients are fitted by maximum likelihood (multinomial over
win/draw/loss) on the training games (a game already read, move for move, is
left out), then checked on the held-out games (a fifth, by opening):
predicted against observed win, draw and loss rates per 50 cp score bucket.
Draws at large scores pull the fitted curves flat where the scores are
moderate; --max-score fits on a window of scores only, and --choose-window
picks that window on a fifth of the training games. Standard library only.
"""
import argparse
import bisect
import json
import math
import re
import sys
import zlib

MATERIAL_MIN, MATERIAL_MAX, MATERIAL_SCALE = 17, 78, 58
PIECE_VALUE = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9, "k": 0}
START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w"
BUCKET_EDGES = list(range(-400, 401, 50))
TOLERANCE = 0.03


# ---------------------------------------------------------------- the board

def square(name):
    return (ord(name[0]) - ord("a")) + 8 * (int(name[1]) - 1)


class Board:
    """Pieces by square (a1 = 0), enough to replay legal UCI moves."""

    def __init__(self, fen=START_FEN):
        fields = fen.split()
        self.squares = [None] * 64
        for rank_index, row in enumerate(fields[0].split("/")):
            file = 0
            for ch in row:
                if ch.isdigit():
                    file += int(ch)
                else:
                    self.squares[8 * (7 - rank_index) + file] = ch
                    file += 1
        self.white_to_move = len(fields) < 2 or fields[1] == "w"
        self.material = sum(PIECE_VALUE[p.lower()] for p in self.squares if p)

    def play(self, uci):
        origin, target = square(uci[0:2]), square(uci[2:4])
        piece = self.squares[origin]
        # A move the replay cannot follow means the board (or the file) is
        # wrong, and every material figure after it would be too.
        if piece is None or piece.isupper() != self.white_to_move:
            raise ValueError(f"move {uci}: no piece of the side to move on its square")
        captured = self.squares[target]
        if captured is not None:
            if captured.isupper() == piece.isupper():
                raise ValueError(f"move {uci} captures its own piece")
            self.material -= PIECE_VALUE[captured.lower()]
        kind = piece.lower()
        if kind == "p" and origin % 8 != target % 8 and captured is None:
            # En passant: the captured pawn stands beside the origin.
            beside = 8 * (origin // 8) + target % 8
            self.squares[beside] = None
            self.material -= 1
        if kind == "k" and abs(target - origin) == 2:
            # Castling as the king's two-square move; the rook jumps over it.
            rank = 8 * (origin // 8)
            rook_from, rook_to = (rank + 7, rank + 5) if target > origin else (rank, rank + 3)
            self.squares[rook_to], self.squares[rook_from] = self.squares[rook_from], None
        self.squares[origin] = None
        if len(uci) == 5:
            promoted = uci[4].upper() if piece.isupper() else uci[4].lower()
            self.material += PIECE_VALUE[uci[4].lower()] - 1
            piece = promoted
        self.squares[target] = piece
        self.white_to_move = not self.white_to_move


# ---------------------------------------------------------------- the games

HEADER = re.compile(r'^\[(\w+) "(.*)"\]\s*$')
TOKEN = re.compile(r"\{([^}]*)\}|(\d+\.(?:\.\.)?)|([a-h][1-8][a-h][1-8][qrbn]?)|(1-0|0-1|1/2-1/2|\*)")
SCORE = re.compile(r"^([+-]?)(M?)(\d+(?:\.\d+)?)/\d+")
RESULT_FOR_WHITE = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}


def read_games(path):
    """Yields (headers, movetext) for each game of a PGN file."""
    headers, moves = {}, []
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            match = HEADER.match(line)
            if match:
                if moves:
                    yield headers, " ".join(moves)
                    headers, moves = {}, []
                headers[match.group(1)] = match.group(2)
            elif line.strip():
                moves.append(line.strip())
    if moves:
        yield headers, " ".join(moves)


def positions(headers, movetext):
    """Returns (book moves, all moves, [(score cp, material, result for the mover 1/0.5/0)])."""
    white_result = RESULT_FOR_WHITE[headers["Result"]]
    board = Board(headers.get("FEN", START_FEN))
    book, played, kept, pending = [], [], [], None
    for comment, _number, move, _result in TOKEN.findall(movetext):
        if move:
            # The position before a move is the one its comment scores.
            pending = (move, board.material, board.white_to_move)
            board.play(move)
            played.append(move)
        elif comment and pending:
            move, material, white = pending
            pending = None
            text = comment.strip()
            if text == "book":
                book.append(move)
                continue
            score = SCORE.match(text)
            if not score or score.group(2) == "M":
                continue
            cp = round(float(score.group(3)) * 100) * (-1 if score.group(1) == "-" else 1)
            result = white_result if white else 1.0 - white_result
            kept.append((cp, material, result))
    return " ".join(book), " ".join(played), kept


def outcome(result):
    """Index of a result for the mover in (win, draw, loss)."""
    return 0 if result == 1.0 else 1 if result == 0.5 else 2


def clamp_material(material):
    return min(max(material, MATERIAL_MIN), MATERIAL_MAX)


# ---------------------------------------------------------------- the model

def poly(c, x):
    return ((c[0] * x + c[1]) * x + c[2]) * x + c[3]


def sigmoid(z):
    if z >= 0:
        return 1.0 / (1.0 + math.exp(-z))
    e = math.exp(z)
    return e / (1.0 + e)


def log_sigmoid(z):
    if z >= 0:
        return -math.log1p(math.exp(-z))
    return z - math.log1p(math.exp(z))


def wdl(params, score, material):
    x = clamp_material(material) / MATERIAL_SCALE
    a, b = poly(params[0:4], x), poly(params[4:8], x)
    win = sigmoid((score - a) / b)
    loss = sigmoid((-score - a) / b)
    # 1 - win, taken directly: at large scores 1 - win rounds to nothing.
    return win, sigmoid((a - score) / b) - loss, loss


def cell_terms(a, b, s, counts):
    """Log-likelihood of one (score, material) cell and its derivatives in a and b.

    None where the model is undefined (b <= 0, or a <= 0: no room for a draw)."""
    nw, nd, nl = counts
    if b <= 0:
        return None
    zw, zl = (s - a) / b, (-s - a) / b
    pw, pl = sigmoid(zw), sigmoid(zl)
    qw, ql = sigmoid(-zw), sigmoid(-zl)  # 1 - pw, 1 - pl without cancellation
    pd = qw - pl
    if pd <= 0:
        return None
    gw, gl = pw * qw, pl * ql
    ll = nw * log_sigmoid(zw) + nl * log_sigmoid(zl) + (nd * math.log(pd) if nd else 0.0)
    da = (-nw * qw - nl * ql + nd * (gw + gl) / pd) / b
    db = (-nw * qw * zw - nl * ql * zl + nd * (gw * zw + gl * zl) / pd) / b
    return ll, da, db


def log_likelihood(params, cells, with_gradient=True):
    """Total log-likelihood over cells {material: [(score, (w, d, l))]} and its gradient.

    The derivatives in a and b are summed per material value first: a and b
    depend on material alone, so the chain to the 8 coefficients is taken once
    per material value, not once per cell. Returns (-inf, None) outside the
    model's domain (a draw probability at or below zero, or b <= 0)."""
    total, grad = 0.0, [0.0] * 8
    for material, entries in cells.items():
        x = material / MATERIAL_SCALE
        a, b = poly(params[0:4], x), poly(params[4:8], x)
        sum_da = sum_db = 0.0
        for s, counts in entries:
            terms = cell_terms(a, b, s, counts)
            if terms is None:
                return -math.inf, None
            total += terms[0]
            sum_da += terms[1]
            sum_db += terms[2]
        if with_gradient:
            powers = (x ** 3, x ** 2, x, 1.0)
            for k in range(4):
                grad[k] += sum_da * powers[k]
                grad[4 + k] += sum_db * powers[k]
    return total, grad


def fit_one_material(entries, start):
    """(a, b) maximising the likelihood of one material value: a starting point."""
    a, b = start
    for _ in range(200):
        # Newton on two parameters with a numerical Hessian from the analytic gradient.
        def grad(a_, b_):
            ga = gb = 0.0
            ll = 0.0
            for s, counts in entries:
                t = cell_terms(a_, b_, s, counts)
                if t is None:
                    return None
                ll += t[0]
                ga += t[1]
                gb += t[2]
            return ll, ga, gb

        here = grad(a, b)
        h = 1e-3
        pa, pb = grad(a + h, b), grad(a, b + h)
        if here is None or pa is None or pb is None:
            break
        haa, hab = (pa[1] - here[1]) / h, (pb[1] - here[1]) / h
        hba, hbb = (pa[2] - here[2]) / h, (pb[2] - here[2]) / h
        det = haa * hbb - hab * hba
        if det <= 0 or haa >= 0:
            step_a, step_b = here[1] * 1e-2, here[2] * 1e-2
        else:
            step_a = -(hbb * here[1] - hab * here[2]) / det
            step_b = -(-hba * here[1] + haa * here[2]) / det
        scale = 1.0
        while scale > 1e-6:
            na, nb = a + scale * step_a, b + scale * step_b
            trial = grad(na, nb) if nb > 1 else None
            if trial is not None and trial[0] >= here[0]:
                break
            scale /= 2
        else:
            break
        a, b = na, nb
        if abs(scale * step_a) < 1e-4 and abs(scale * step_b) < 1e-4:
            break
    return a, b


def solve(matrix, vector):
    """Gaussian elimination with partial pivoting for a small dense system."""
    n = len(vector)
    m = [row[:] + [vector[i]] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(m[r][col]))
        m[col], m[pivot] = m[pivot], m[col]
        for r in range(col + 1, n):
            f = m[r][col] / m[col][col]
            for c in range(col, n + 1):
                m[r][c] -= f * m[col][c]
    out = [0.0] * n
    for r in range(n - 1, -1, -1):
        out[r] = (m[r][n] - sum(m[r][c] * out[c] for c in range(r + 1, n))) / m[r][r]
    return out


def cubic_least_squares(points):
    """Weighted least-squares cubic through (x, y, weight) points, highest power first."""
    ata = [[0.0] * 4 for _ in range(4)]
    aty = [0.0] * 4
    for x, y, w in points:
        row = (x ** 3, x ** 2, x, 1.0)
        for i in range(4):
            aty[i] += w * row[i] * y
            for j in range(4):
                ata[i][j] += w * row[i] * row[j]
    return solve(ata, aty)


def bfgs(params, cells, iterations=500, log=None):
    """Maximises the log-likelihood: BFGS with a backtracking (Armijo) line search.

    The cubic's coefficients are strongly correlated (m spans 0.29..1.34), so
    plain gradient steps crawl; BFGS learns the curvature. Stops when three
    steps in a row gain less than 1e-6 in total log-likelihood, or no step
    along the search direction gains at all. Returns (params, log-likelihood,
    iterations, largest gradient component)."""
    n = len(params)
    quiet = 0
    value, grad = log_likelihood(params, cells)
    inverse = [[(1e-6 if i == j else 0.0) for j in range(n)] for i in range(n)]
    for iteration in range(iterations):
        # Ascent direction d = H g (H approximates the inverse of -Hessian).
        direction = [sum(inverse[i][j] * grad[j] for j in range(n)) for i in range(n)]
        slope = sum(d * g for d, g in zip(direction, grad))
        if slope <= 0:
            inverse = [[(1e-6 if i == j else 0.0) for j in range(n)] for i in range(n)]
            direction = [1e-6 * g for g in grad]
            slope = sum(d * g for d, g in zip(direction, grad))
        step = 1.0
        while True:
            trial = [p + step * d for p, d in zip(params, direction)]
            trial_value, trial_grad = log_likelihood(trial, cells)
            if trial_value >= value + 1e-4 * step * slope:
                break
            step /= 2
            if step < 1e-12:
                return params, value, iteration, max(abs(g) for g in grad)
        s = [t - p for t, p in zip(trial, params)]
        y = [g0 - g1 for g0, g1 in zip(grad, trial_grad)]  # minus the change of the gradient
        params, gain, value, grad = trial, trial_value - value, trial_value, trial_grad
        sy = sum(a * b for a, b in zip(s, y))
        if sy > 1e-12 and iteration == 0:
            # The first guess of the curvature's scale, from the first step.
            yy = sum(a * a for a in y)
            inverse = [[(sy / yy if i == j else 0.0) for j in range(n)] for i in range(n)]
        if sy > 1e-12:
            hy = [sum(inverse[i][j] * y[j] for j in range(n)) for i in range(n)]
            yhy = sum(a * b for a, b in zip(y, hy))
            for i in range(n):
                for j in range(n):
                    inverse[i][j] += ((sy + yhy) * s[i] * s[j] / sy ** 2
                                      - (hy[i] * s[j] + s[i] * hy[j]) / sy)
        if log and iteration % 10 == 0:
            log(f"  iteration {iteration}: log-likelihood {value:.3f}")
        quiet = quiet + 1 if gain < 1e-6 else 0
        if quiet == 3:
            break
    return params, value, iteration + 1, max(abs(g) for g in grad)


# ---------------------------------------------------------------- the checks

def calibration(params, data):
    """Rows (low, high, positions, games, predicted w/d/l, observed w/d/l)."""
    edges = [-math.inf] + BUCKET_EDGES + [math.inf]
    sums = [[0, set(), [0.0, 0.0, 0.0], [0, 0, 0]] for _ in range(len(edges) - 1)]
    for game, entries, _ in data:
        for score, material, result in entries:
            bucket = sums[bisect.bisect_right(edges, score) - 1]
            bucket[0] += 1
            bucket[1].add(game)
            for k, p in enumerate(wdl(params, score, material)):
                bucket[2][k] += p
            bucket[3][outcome(result)] += 1
    return [(low, high, n, len(games), [p / n for p in predicted], [o / n for o in observed])
            for low, high, (n, games, predicted, observed) in zip(edges, edges[1:], sums) if n]


def judged(row):
    """Whether a bucket has enough games to test a 3-point tolerance.

    Positions of one game share its result, so the game, not the position, is
    the independent unit: a bucket is judged when two standard errors of its
    win rate (the predicted or the observed one, whichever is nearer 50 %),
    counted over its games, stay under 3 points."""
    games = row[3]
    spread = max(p * (1 - p) for p in (row[4][0], row[5][0]))
    return 2 * math.sqrt(max(spread, 0.01) / games) < TOLERANCE


def label(low, high):
    if low == -math.inf:
        return f"< {high}"
    if high == math.inf:
        return f">= {low}"
    return f"[{low}, {high})"


def fit(games, max_score, log):
    """Maximum-likelihood parameters over the games' positions with |score| <= max_score
    (all when None). Returns (params, log-likelihood, iterations, gradient, positions)."""
    # Positions with the same score and material are interchangeable in the
    # likelihood: counting them once per (material, score) keeps every
    # evaluation exact and a fraction of the work.
    counted = {}
    fitted = 0
    for _, entries, _ in games:
        for score, material, result in entries:
            if max_score is not None and abs(score) > max_score:
                continue
            fitted += 1
            key = (clamp_material(material), score)
            counts = counted.setdefault(key, [0, 0, 0])
            counts[outcome(result)] += 1
    cells = {}
    for (material, score), counts in sorted(counted.items()):
        cells.setdefault(material, []).append((score, tuple(counts)))
    log(f"distinct (material, score) cells: {len(counted)}")

    # Start: a and b fitted for each material value alone, then a cubic
    # through them weighted by positions; the full fit starts from there.
    points_a, points_b = [], []
    for material, entries in cells.items():
        weight = sum(sum(c) for _, c in entries)
        if weight < 200:
            continue
        a, b = fit_one_material(entries, (150.0, 80.0))
        points_a.append((material / MATERIAL_SCALE, a, weight))
        points_b.append((material / MATERIAL_SCALE, b, weight))
    start = cubic_least_squares(points_a) + cubic_least_squares(points_b)
    if log_likelihood(start, cells, False)[0] == -math.inf:
        # The cubic left the model's domain somewhere (few positions at some
        # material): start flat at the weighted means instead.
        weight = sum(w for _, _, w in points_a)
        start = [0.0, 0.0, 0.0, sum(a * w for _, a, w in points_a) / weight,
                 0.0, 0.0, 0.0, sum(b * w for _, b, w in points_b) / weight]
    log(f"start: {start}")
    params, value, iterations, gradient = bfgs(start, cells, log=log)
    log(f"stopped after {iterations} iterations; largest gradient component {gradient:.3g}")
    log(f"log-likelihood per fitted position: {value / fitted:.6f}")
    return params, value, iterations, gradient, fitted



def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("games", nargs="+", help="PGN files from scripts/wdl_games.sh")
    parser.add_argument("--holdout-percent", type=int, default=20,
                        help="share of openings held out for the check (default 20)")
    parser.add_argument("--max-score", type=int, default=None,
                        help="fit only on positions with |score| up to this many centipawns")
    parser.add_argument("--choose-window", type=lambda text: [int(v) for v in text.split(",")],
                        help="candidate windows, e.g. 400,600,800,0 (0: all scores); the one whose "
                             "win rates miss least on a fifth of the training games is used")
    parser.add_argument("--json", help="also write the parameters and the table to this file")
    args = parser.parse_args()
    log = lambda text: print(text, file=sys.stderr, flush=True)

    train, held = [], []
    games_train = games_held = repeats = 0
    seen = set()
    for path in args.games:
        for number, (headers, movetext) in enumerate(read_games(path)):
            if headers.get("Result") not in RESULT_FOR_WHITE:
                continue
            try:
                opening, moves, entries = positions(headers, movetext)
            except ValueError as error:
                sys.exit(f"{path}, game {number + 1}: {error}")
            # A deterministic engine replays a game move for move from the
            # same opening (with colours swapped, or in a second run): such a
            # game brings nothing new and would only be counted twice.
            if moves in seen:
                repeats += 1
                continue
            seen.add(moves)
            # Split by opening, so that games from one opening never fall on
            # both sides.
            share = zlib.crc32(opening.encode()) % 100
            if share < args.holdout_percent:
                held.append(((path, number), entries, share))
                games_held += 1
            else:
                train.append(((path, number), entries, share))
                games_train += 1
    n_train = sum(len(e) for _, e, _ in train)
    n_held = sum(len(e) for _, e, _ in held)
    log(f"games: {games_train} training, {games_held} held out, {repeats} repeats left out; "
        f"positions: {n_train} training, {n_held} held out")

    max_score = args.max_score
    if args.choose_window:
        # The window is chosen without looking at the held-out games: within
        # the training games a further fifth by opening checks each candidate.
        inner_fit = [g for g in train if g[2] >= args.holdout_percent + 20]
        inner_check = [g for g in train if g[2] < args.holdout_percent + 20]
        print(f"choosing the score window: fit on {len(inner_fit)} training games, "
              f"checked on {len(inner_check)} others")
        print()
        print("| window (cp) | largest win-rate miss, -400..+400 (points) |")
        print("|---|--:|")
        best = None
        for window in args.choose_window:
            limit = window or None
            params = fit(inner_fit, limit, log)[0]
            miss = max(abs(r[4][0] - r[5][0]) for r in calibration(params, inner_check)
                       if r[0] != -math.inf and r[1] != math.inf)
            print(f"| {'all' if limit is None else limit} | {100 * miss:.1f} |")
            if best is None or miss < best[0]:
                best = (miss, limit)
        max_score = best[1]
        print()

    params, value, iterations, gradient, fitted = fit(train, max_score, log)

    rows = calibration(params, held)
    held_ll = 0.0
    for _, entries, _ in held:
        for score, material, result in entries:
            p = wdl(params, score, material)
            held_ll += math.log(max(p[outcome(result)], 1e-300))

    print(f"games: {games_train} training, {games_held} held out (opening CRC-32 mod 100 < {args.holdout_percent}); "
          f"{repeats} repeats of a game already read left out")
    window = "all" if max_score is None else f"|score| <= {max_score} cp"
    print(f"positions: {n_train} training, of which {fitted} fitted ({window}); {n_held} held out (all checked)")
    print(f"fit: {iterations} BFGS iterations, largest gradient component at the end {gradient:.3g}")
    print(f"log-likelihood per position: fitted training positions {value / fitted:.6f}, "
          f"all held-out positions {held_ll / max(n_held, 1):.6f}")
    print()
    print("material m = clamp(P + 3N + 3B + 5R + 9Q (both sides), 17, 78) / 58")
    print("a(m) = ((as[0] * m + as[1]) * m + as[2]) * m + as[3], b(m) likewise with bs")
    print(f"constexpr double as[] = {{{', '.join(f'{p:.8f}' for p in params[0:4])}}};")
    print(f"constexpr double bs[] = {{{', '.join(f'{p:.8f}' for p in params[4:8])}}};")
    print()
    for material in (78, 58, 40, 17):
        x = material / MATERIAL_SCALE
        print(f"material {material}: a = {poly(params[0:4], x):.1f} cp, b = {poly(params[4:8], x):.1f} cp")
    print()
    print("Held-out calibration (rates in %; win within 3 points required where judged):")
    print()
    print("| score (cp) | positions | games | win pred | win obs | draw pred | draw obs "
          "| loss pred | loss obs | win diff | verdict |")
    print("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|")
    failures = 0
    for row in rows:
        low, high, n, games, pred, obs = row
        diff = 100 * (pred[0] - obs[0])
        in_range = low != -math.inf and high != math.inf
        if not in_range:
            verdict = "outside the checked range"
        elif not judged(row):
            verdict = "too few games to judge"
        elif abs(diff) <= 100 * TOLERANCE:
            verdict = "ok"
        else:
            verdict = "OUT"
            failures += 1
        print(f"| {label(low, high)} | {n} | {games} | {100 * pred[0]:.1f} | {100 * obs[0]:.1f} "
              f"| {100 * pred[1]:.1f} | {100 * obs[1]:.1f} | {100 * pred[2]:.1f} | {100 * obs[2]:.1f} "
              f"| {diff:+.1f} | {verdict} |")
    print()
    print(f"buckets from -400 to +400 outside 3 points: {failures}")

    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump({
                "material": "clamp(P + 3N + 3B + 5R + 9Q, 17, 78) / 58",
                "as": params[0:4], "bs": params[4:8],
                "games": {"training": games_train, "held_out": games_held, "repeats_left_out": repeats},
                "positions": {"training": n_train, "fitted": fitted, "held_out": n_held},
                "max_score": max_score,
                "calibration": [
                    {"low": r[0] if r[0] != -math.inf else None, "high": r[1] if r[1] != math.inf else None,
                     "positions": r[2], "games": r[3], "predicted": r[4], "observed": r[5]} for r in rows],
            }, out, indent=1)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
