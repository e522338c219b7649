// Smoke tests through the other web servers the README documents: the same
// visitor journeys as on the demo, served by Apache with mod_cgi and by
// nginx with fcgiwrap.
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';
import { openBrowser, withPage } from './lib/browser.mjs';
import {
  cgitestJourney, downloadJourney, guestbookJourney, uploadJourney,
} from './lib/journeys.mjs';
import { startApache, startNginx } from './lib/servers.mjs';
import { serversDir } from './lib/site.mjs';

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

const servers = [
  { name: 'apache', start: startApache, port: Number(process.env.E2E_APACHE_PORT) },
  { name: 'nginx', start: startNginx, port: Number(process.env.E2E_NGINX_PORT) },
];

for (const server of servers) {
  describe(`${server.name}`, () => {
    let running;
    before(async () => {
      running = await server.start(join(serversDir(), server.name), server.port);
    });
    after(async () => {
      await running?.stop();
    });

    function journey(name, steps) {
      test(name, () => withPage(browser, `${server.name}-${name}`, (page) => steps(page, running.site)));
    }

    journey('CGITEST', cgitestJourney);
    journey('GUESTBOOK post', guestbookJourney);
    journey('upload', uploadJourney);
    journey('DOWNLOAD', downloadJourney);
  });
}
