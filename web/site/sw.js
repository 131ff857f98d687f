// The page offline: every file the page and the engine load is kept in a
// cache. Online, the network answers first (so a new build shows at once) and
// refreshes the cache; offline, the cache answers. A cached response keeps
// its headers, cross-origin isolation included.
const CACHE = 'kestrune-site';
const PAGE = ['./', 'index.html', 'app.js', 'style.css', 'manifest.webmanifest', 'icon.svg', 'vendor/chess.js',
  'kestrune/browser.js', 'kestrune/kestrune-worker.js', 'kestrune/kestrune.wasm', 'kestrune/kestrune-web.js',
  'kestrune/kestrune-web.worker.js', 'kestrune/kestrune-single.js', 'kestrune/kestrune-single.wasm'];

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await cache.addAll(PAGE);
    // Present only when the browser's threaded engine differs from the Node.js one.
    await cache.add('kestrune/kestrune-web.wasm').catch(() => {});
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      // The worker asks for its script with the flavour in the query string.
      const cached = await cache.match(request, { ignoreSearch: true });
      if (cached) return cached;
      throw error;
    }
  })());
});
