// kestrune: a UCI chess engine in WebAssembly, for Node.js and browsers.

/** A UCI option's value: numbers and booleans are written as the engine reads them; null presses a button. */
export type UciOptionValue = string | number | boolean | null;

/**
 * Options set before the caller's first command, each as
 * "setoption name NAME value VALUE". The plain profile has MultiPV only; the
 * others need profile: 'extended' (startEngine throws a TypeError otherwise).
 */
export interface UciOptions {
  /** Lines of analysis, 1 to 255. */
  MultiPV?: number;
  /** Transposition table size in MiB (extended), within the 2 GiB of WebAssembly memory. */
  Hash?: number;
  /** Empties the transposition table (extended): pass null. */
  'Clear Hash'?: null;
  /** Search threads (extended). The single-threaded browser flavour keeps 1. */
  Threads?: number;
  /** Answers "bestmove ... ponder ..." and searches on "go ponder" (extended; threaded only). */
  Ponder?: boolean;
  /** Milliseconds kept back from the clock for each move's transmission (extended). */
  'Move Overhead'?: number;
  /** Chess960 castling and FEN castling fields (extended). */
  UCI_Chess960?: boolean;
  /** Adds "wdl W D L" (per mille) to every progress line (extended). */
  UCI_ShowWDL?: boolean;
  /** Accepted from analysis interfaces; changes nothing (extended). */
  UCI_AnalyseMode?: boolean;
  /** Plays at the level of UCI_Elo (extended). */
  UCI_LimitStrength?: boolean;
  /** The level when UCI_LimitStrength is true (extended); the "uci" answer gives the range. */
  UCI_Elo?: number;
  [name: string]: UciOptionValue | undefined;
}

export interface EngineOptions {
  /** Each line the engine writes to standard output, without its "\n". */
  onLine?: (line: string) => void;
  /** Each line the engine writes to standard error. */
  onError?: (line: string) => void;
  /** Once, when the engine has ended ("quit", end of input, terminate()). */
  onExit?: (status: number) => void;
  /**
   * "plain" (the default) is the engine exactly as started without
   * arguments; "extended" adds Hash, Threads, Ponder, Move Overhead,
   * UCI_Chess960, UCI_LimitStrength and UCI_Elo (the same as args: ["--extended"]).
   */
  profile?: 'plain' | 'extended';
  /** UCI options, sent before any line given to send(). */
  options?: UciOptions;
  /**
   * The engine's command-line arguments, e.g. ["--extended"]; Node.js also
   * takes ["--log", "session.log"].
   */
  args?: string[];
  /**
   * Browsers: "threads" needs a cross-origin isolated page; "single" runs
   * anywhere, but a search ends only by its own limits (depth, nodes,
   * movetime, clocks), "stop" is read after it, there is one thread and no
   * pondering. "auto" (the default) takes threads where crossOriginIsolated is true.
   */
  flavour?: 'auto' | 'threads' | 'single';
  /** Browsers: the folder holding kestrune-worker.js and the engine files (default: beside browser.js). */
  baseUrl?: string | URL;
}

export interface Engine {
  /** True when "stop" can end a running search (always so in Node.js). */
  readonly threaded: boolean;
  /** Resolves with the exit status once the engine has ended. */
  readonly exited: Promise<number>;
  /** Sends one UCI command line (without "\n"). */
  send(line: string): void;
  /** Sends "stop". */
  stop(): void;
  /** Sends "quit": the engine answers what it has read, then ends. */
  quit(): void;
  /** Ends the engine at once. */
  terminate(): void;
}

/** Starts the engine; throws a TypeError for an unknown profile or an option the profile lacks. */
export function startEngine(options?: EngineOptions): Engine;
