// kestrune for Node.js: the engine runs as a child process (node kestrune.js)
// on pipes, exactly as a chess interface would run it.
'use strict';

const { spawn } = require('child_process');
const path = require('path');

// The engine's arguments and the setoption lines that go before the caller's
// first command. browser.js holds the same rules for the Web Worker.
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

function startEngine({ onLine = () => {}, onError = () => {}, onExit = () => {}, ...choices } = {}) {
  const { args, lines: optionLines } = startup(choices);
  const child = spawn(process.execPath, [path.join(__dirname, 'kestrune.js'), ...args], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const lines = (stream, callback) => {
    let partial = '';
    stream.setEncoding('utf8');
    stream.on('data', (text) => {
      const parts = (partial + text).split('\n');
      partial = parts.pop();
      for (const line of parts) callback(line);
    });
  };
  lines(child.stdout, (line) => onLine(line));
  lines(child.stderr, (line) => onError(line));
  // A write after the engine has gone must not crash the caller.
  child.stdin.on('error', () => {});
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      const status = code === null ? 128 : code;
      onExit(status, signal);
      resolve(status);
    });
  });
  const engine = {
    threaded: true,
    exited,
    send(line) {
      if (child.stdin.writable) child.stdin.write(line + '\n');
    },
    stop() {
      this.send('stop');
    },
    quit() {
      this.send('quit');
    },
    terminate() {
      child.kill();
    },
  };
  for (const line of optionLines) engine.send(line);
  return engine;
}

module.exports = { startEngine };
