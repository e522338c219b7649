// Browser journeys through the demo site as scripts/demo.sh serves it:
// lighttpd with mivot as CGI program and the local SMTP server.
import { after, before, test } from 'node:test';
import { openBrowser, withPage } from './lib/browser.mjs';
import {
  cgitestJourney, executePlainJourney, executeSaveJourney, executeTemplateJourney,
} from './lib/journeys.mjs';
import { demoSite } from './lib/site.mjs';

const site = demoSite();
let browser;

before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

function journey(name, steps) {
  test(name, () => withPage(browser, `lighttpd-${name}`, (page) => steps(page, site)));
}

journey('CGITEST shows the submitted form and the CGI environment', cgitestJourney);
journey('EXECUTE shows a listed program\'s output in a template', executeTemplateJourney);
journey('EXECUTE saves the output as a page and redirects to it', executeSaveJourney);
journey('EXECUTE shows the bare output', executePlainJourney);
