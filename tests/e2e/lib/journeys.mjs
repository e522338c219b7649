// What a visitor does on the demo site, form by form, and what the visitor
// and the site owner then check. Each journey takes a Playwright page and a
// site ({ server, base, www, cgiBin, mail }) so the same steps run through
// lighttpd, Apache and nginx.
import assert from 'node:assert/strict';

// Text of the page body as the visitor sees it.
export async function shownText(page) {
  return page.locator('body').innerText();
}

// Value shown after `label` ("Request_Method:= ") on the environment page.
function envValue(text, label) {
  const line = text.split('\n').find((l) => l.startsWith(label));
  assert.ok(line !== undefined, `no "${label}" line on the page:\n${text}`);
  return line.slice(label.length);
}

export async function cgitestJourney(page, site) {
  await page.goto(`${site.base}/`);
  await page.getByRole('link', { name: /CGITEST/ }).click();
  await page.getByLabel('Your name').fill('Ann & Bob <x>');
  await page.getByLabel('Colour').fill('dark blue');
  await page.getByRole('button', { name: 'Send' }).click();
  await page.waitForURL('**/cgi-bin/mivot');

  await assert.doesNotReject(page.getByRole('heading', { name: 'CGI + Enviroment Output' }).waitFor());
  const text = await shownText(page);
  // The browser sends command=CGITEST&name=...&colour=...; the page shows
  // what is left once the command was taken out, still url-encoded.
  const rest = 'name=Ann+%26+Bob+%3Cx%3E&colour=dark+blue';
  assert.ok(text.includes(rest), `form data not echoed:\n${text}`);
  assert.ok(!text.includes('command=CGITEST'), 'the command field was not taken out');
  const sent = `command=CGITEST&${rest}`.length;
  assert.equal(envValue(text, 'String_Length:= '), String(sent));
  assert.equal(envValue(text, 'Content_Length:= '), String(sent));
  assert.equal(envValue(text, 'Request_Method:= '), 'POST');
  assert.equal(envValue(text, 'Content_Type:= '), 'application/x-www-form-urlencoded');
  assert.equal(envValue(text, 'CGI_Version:= '), 'CGI/1.1');
  assert.equal(envValue(text, 'Remote_Address:= '), '127.0.0.1');
  assert.equal(envValue(text, 'Referer:= '), `${site.base}/cgitest.html`);
  assert.match(envValue(text, 'User_Agent:= '), /HeadlessChrome/);
  assert.match(envValue(text, 'Server_Software:= '), new RegExp(site.server, 'i'));
  assert.equal(envValue(text, 'Server_Port:= '), new URL(site.base).port);
}
