// What a visitor does on the demo site, form by form, and what the visitor
// and the site owner then check. Each journey takes a Playwright page and a
// site ({ server, base, www, cgiBin, mail }) so the same steps run through
// lighttpd, Apache and nginx.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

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

// Files in `dir` whose names match `pattern`.
function filesMatching(dir, pattern) {
  return readdirSync(dir).filter((f) => pattern.test(f));
}

// Opens the EXECUTE demo page from the index, as a visitor finds it.
async function openExecuteDemo(page, site) {
  await page.goto(`${site.base}/`);
  await page.getByRole('link', { name: /EXECUTE/ }).click();
  await page.getByRole('heading', { name: 'Run a listed program' }).waitFor();
}

// Case b: the program's output embedded in a template, shown at once. The
// text carries shell syntax, which must reach the program as plain text.
export async function executeTemplateJourney(page, site) {
  await openExecuteDemo(page, site);
  const form = page.locator('#execute-template');
  const typed = 'Tom & Jerry <run> $(id)';
  await form.getByLabel('Text').fill(typed);
  await form.getByLabel('Style').selectOption('upper');
  await form.getByRole('button', { name: 'Show the report' }).click();

  await page.getByRole('heading', { name: 'Text report' }).waitFor();
  const text = await shownText(page);
  assert.ok(text.includes(`Text: ${typed.toUpperCase()}`), `output not embedded:\n${text}`);
  assert.ok(text.includes(`Characters: ${typed.length}`), text);
  assert.ok(text.includes('Words: 5'), text);
  assert.deepEqual(filesMatching(site.cgiBin, /^mivt/), [], 'temporary output file left behind');
}

// Case a: the output saved as a page, then the redirect to that page.
export async function executeSaveJourney(page, site) {
  const saved = join(site.www, 'execute', 'saved.html');
  assert.ok(!existsSync(saved), 'saved.html exists before the form was sent');
  await openExecuteDemo(page, site);
  const form = page.locator('#execute-save');
  await form.getByLabel('Text').fill('Kept For The Archive');
  await form.getByLabel('Style').selectOption('lower');
  await form.getByRole('button', { name: 'Save the report' }).click();

  await page.waitForURL('**/execute/saved.html');
  await page.getByRole('heading', { name: 'Text report' }).waitFor();
  assert.ok((await shownText(page)).includes('Text: kept for the archive'));
  const html = readFileSync(saved, 'latin1');
  assert.ok(html.includes('<b>Text:</b> kept for the archive'), html);
  assert.ok(html.includes('<b>Words:</b> 4'), html);
  const template = readFileSync(join(site.www, 'execute', 'report.htm'), 'latin1');
  assert.ok(template.includes('<!insert>'), 'the template was changed');
}

// Case c: the bare output, no template.
export async function executePlainJourney(page, site) {
  await openExecuteDemo(page, site);
  const form = page.locator('#execute-plain');
  await form.getByLabel('Text').fill('three small words');
  await form.getByRole('button', { name: 'Show the output' }).click();

  await page.waitForURL('**/cgi-bin/mivot');
  const text = await shownText(page);
  assert.ok(text.includes('Text: THREE SMALL WORDS'), text);
  assert.ok(text.includes('Words: 3'), text);
  assert.ok(!text.includes('Text report'), 'bare output came in a template');
  // Each output line ends with <br>: they show as separate lines.
  assert.ok(/Text: .*\nCharacters: 17\nWords: 3/.test(text), text);
}
