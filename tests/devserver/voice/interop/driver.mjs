// Interop check: LiveKit's own web client (npm "livekit-client") in headless Chromium
// against kaleidra-devserver's room server, with a coturn for the relay-only side.
// Runs inside a network namespace holding only loopback (see run-interop.sh).
// Usage: node driver.mjs <kaleidra-devserver binary>
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const devserverBinary = process.argv[2];
const limitMs = 90000;
const started = Date.now();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kaleidra-voice-interop-'));
const children = [];

function stamp(text) { console.log(`[interop +${Date.now() - started} ms] ${text}`); }

function start(name, command, args, options = {}) {
  const logPath = path.join(work, `${name}.log`);
  const out = fs.openSync(logPath, 'w');
  const child = spawn(command, args, { stdio: ['ignore', options.pipeStdout ? 'pipe' : out, out], ...options.spawn });
  children.push({ name, child, logPath });
  return child;
}

function finish(code, message) {
  if (message) stamp(message);
  for (const { name, child, logPath } of children) {
    if (child.exitCode === null) child.kill('SIGTERM');
    if (code !== 0) {
      const text = fs.existsSync(logPath) ? fs.readFileSync(logPath, 'utf8') : '';
      console.log(`--- last lines of ${name} ---\n${text.split('\n').slice(-Number(process.env.INTEROP_LOG_LINES || 40)).join('\n')}`);
    }
  }
  setTimeout(() => {
    for (const { child } of children) if (child.exitCode === null) child.kill('SIGKILL');
    try { fs.rmSync(work, { recursive: true, force: true, maxRetries: 3 }); } catch { /* Chromium may still write */ }
    process.exit(code);
  }, 500);
}

function sign(identity, room) {
  const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
  const now = Math.floor(Date.now() / 1000);
  const input = `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64({
    iss: 'devkey', sub: identity, name: identity, nbf: now - 10, exp: now + 600,
    video: { room, roomJoin: true, canPublish: true, canSubscribe: true },
  })}`;
  return `${input}.${crypto.createHmac('sha256', 'secret').update(input).digest('base64url')}`;
}

setTimeout(() => finish(1, `no result within ${limitMs} ms`), limitMs).unref();

// 1. TURN for the relay-only participant.
start('coturn', 'turnserver', ['-n', '--listening-ip=127.0.0.1', '--relay-ip=127.0.0.1', '--listening-port=3478',
  '--min-port=49152', '--max-port=49200', '--allow-loopback-peers', '--no-cli', '--no-tls', '--no-dtls',
  '--lt-cred-mech', '--user=kaleidra:clave-turn', '--realm=kaleidra.local', '--log-file=stdout', '--simple-log',
  '--pidfile=' + path.join(work, 'turn.pid')]);

// 2. The devserver, naming that TURN server in its join responses.
const config = path.join(work, 'devserver.json');
fs.writeFileSync(config, JSON.stringify({
  voice: { iceServers: [{ urls: ['turn:127.0.0.1:3478?transport=udp'], username: 'kaleidra', credential: 'clave-turn' }] },
}));
const devserver = start('devserver', devserverBinary, ['--port', '0', '--config', config], { pipeStdout: true });
const devserverPort = await new Promise((resolve, reject) => {
  let text = '';
  devserver.stdout.on('data', (chunk) => {
    text += chunk;
    const m = text.match(/listening on http:\/\/127\.0\.0\.1:(\d+)/);
    if (m) resolve(Number(m[1]));
  });
  devserver.on('exit', (code) => reject(new Error(`devserver ended (${code})`)));
}).catch((e) => finish(1, String(e)));
stamp(`devserver on port ${devserverPort}`);

// 3. The page and the client library, served from loopback.
const umd = path.join(here, 'node_modules', 'livekit-client', 'dist', 'livekit-client.umd.js');
const result = new Promise((resolve) => {
  const server = http.createServer((req, res) => {
    if (req.method === 'POST' && req.url === '/result') {
      let body = '';
      req.on('data', (c) => { body += c; });
      req.on('end', () => { res.end('ok'); resolve(JSON.parse(body)); });
      return;
    }
    const file = req.url.startsWith('/livekit-client.umd.js') ? umd : path.join(here, 'page.html');
    const type = file.endsWith('.js') ? 'text/javascript' : 'text/html; charset=utf-8';
    res.writeHead(200, { 'Content-Type': type });
    fs.createReadStream(file).pipe(res);
  });
  server.listen(0, '127.0.0.1', () => {
    const room = 'kaleidra-interop';
    const query = new URLSearchParams({
      url: `ws://127.0.0.1:${devserverPort}`, tokenA: sign('web-a', room), tokenB: sign('web-b', room), deadlineMs: '45000',
    });
    const page = `http://127.0.0.1:${server.address().port}/?${query}`;
    start('chromium', '/usr/lib/chromium/chromium', ['--headless=new', '--no-sandbox', '--no-first-run',
      '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', '--autoplay-policy=no-user-gesture-required',
      '--disable-dev-shm-usage', '--allow-loopback-in-peer-connection', '--disable-gpu', '--mute-audio',
      `--user-data-dir=${path.join(work, 'profile')}`, '--enable-logging=stderr', '--v=0', page]);
    stamp('chromium started');
  });
});

const outcome = await result;
stamp(`result: ${JSON.stringify(outcome, null, 1)}`);
finish(outcome.ok ? 0 : 1, outcome.ok ? 'both web participants hear each other' : 'interop check failed');
