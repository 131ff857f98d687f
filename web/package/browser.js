// kestrune in a browser: the engine runs in a Web Worker, so the page never
// freezes. With cross-origin isolation (crossOriginIsolated, from the headers
// Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy:
// require-corp) it has threads: "stop" ends a search at once, and the extended
// profile's Threads and Ponder work; without, it runs single-threaded: every
// search ends by its own limits and a "stop" is read only after it.

// The engine's arguments and the setoption lines that go before the caller's
// first command. index.js holds the same rules for Node.js.
function startup({ profile = 'plain', args = [], options = {} }) {
  if (profile !== 'plain' && profile !== 'extended') {
    throw new TypeError(`kestrune: profile is 'plain' or 'extended', not ${JSON.stringify(profile)}`);
  }
  const extended = profile === 'extended' || args.includes('--extended');
  // An option left undefined is not sent; null sends a button (Clear Hash).
  const lines = Object.entries(options).filter(([, value]) => value !== undefined).map(([name, value]) => {
    // The plain engine has MultiPV only and ignores any other name in silence.
    if (!extended && name !== 'MultiPV') {
      throw new TypeError(`kestrune: the option ${name} needs profile: 'extended'`);
    }
    const line = value === null ? `setoption name ${name}` : `setoption name ${name} value ${value}`;
    if (/[\r\n]/.test(line)) throw new TypeError(`kestrune: the option ${name} holds a line break`);
    return line;
  });
  return { args: extended && !args.includes('--extended') ? [...args, '--extended'] : args, lines };
}

export function startEngine({
  onLine = () => {},
  onError = () => {},
  onExit = () => {},
  flavour = 'auto',
  baseUrl = new URL('.', import.meta.url),
  ...choices
} = {}) {
  const { args, lines } = startup(choices);
  const threaded = flavour === 'threads' || (flavour === 'auto' && globalThis.crossOriginIsolated === true);
  const worker = new Worker(new URL(`kestrune-worker.js?flavour=${threaded ? 'threads' : 'single'}`, baseUrl));
  let resolveExit;
  const exited = new Promise((resolve) => (resolveExit = resolve));
  let running = true;
  const end = (status) => {
    if (!running) return;
    running = false;
    worker.terminate();
    onExit(status);
    resolveExit(status);
  };
  worker.onmessage = ({ data }) => {
    if (data.type === 'line') onLine(data.line);
    else if (data.type === 'error') onError(data.line);
    else if (data.type === 'exit') end(data.status);
  };
  worker.onerror = (event) => {
    onError(String(event.message || 'the engine worker failed'));
    end(1);
  };
  // The worker starts the engine on its first message.
  worker.postMessage({ args });
  const engine = {
    threaded,
    exited,
    send(line) {
      if (running) worker.postMessage({ line });
    },
    stop() {
      this.send('stop');
    },
    quit() {
      this.send('quit');
    },
    terminate() {
      end(143);
    },
  };
  for (const line of lines) engine.send(line);
  return engine;
}
