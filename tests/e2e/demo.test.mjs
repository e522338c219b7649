// Browser journeys through the demo site as scripts/demo.sh serves it:
// lighttpd with mivot as CGI program and the local SMTP server.
import { after, before, test } from 'node:test';
import { openBrowser, withPage } from './lib/browser.mjs';
import {
  cgitestJourney, downloadJourney, executePlainJourney, executeSaveJourney, executeTemplateJourney,
  guestbookJourney, guestbookRequiredJourney, insertJourney, mailFieldsJourney, mailLetterJourney,
  templateJourney, uploadJourney,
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
journey('TEMPLATE publishes the news page from its template', templateJourney);
journey('INSERT puts notes under their marker, newest first', insertJourney);
journey('GUESTBOOK adds entries at the top, escaped', guestbookJourney);
journey('GUESTBOOK refuses an entry without the required name', guestbookRequiredJourney);
journey('DOWNLOAD sends text and binary files byte for byte and logs each', downloadJourney);
journey('Upload stores two files and the record of the form', uploadJourney);
journey('MAILTO mails the form as a list of fields', mailFieldsJourney);
journey('MAILTO mails the letter template filled with the form', mailLetterJourney);
