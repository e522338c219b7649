// What a visitor does on the demo site, form by form, and what the visitor
// and the site owner then check. Each journey takes a Playwright page and a
// site ({ server, base, www, cgiBin, mail }) so the same steps run through
// lighttpd, Apache and nginx.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, mailIn } from './site.mjs';

// Text of the page body as the visitor sees it.
export async function shownText(page) {
  return page.locator('body').innerText();
}

// Waits for the page that a form's redirect to `path` leads to. Apache
// answers a redirect to a local path itself, as CGI allows, and sends that
// page in place of the program's answer: the address stays the program's.
async function arriveAfterRedirect(page, site, path) {
  await page.waitForURL(site.server === 'Apache' ? '**/cgi-bin/mivot' : `**${path}`);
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

  await arriveAfterRedirect(page, site, '/execute/saved.html');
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

// Opens a demo page from the index by the link whose text names the command.
async function openDemo(page, site, linkText) {
  await page.goto(`${site.base}/`);
  await page.getByRole('link', { name: linkText }).first().click();
  await page.waitForLoadState();
}

// The form that holds the button named `button` (exactly).
function formWithButton(page, button) {
  return page.locator('form', { has: page.getByRole('button', { name: button, exact: true }) });
}

// Two visitors sign the guestbook; the page shows both, newest first, with
// what they typed shown as text, and the file on disk holds it escaped.
export async function guestbookJourney(page, site) {
  const book = join(site.www, 'guestbook', 'book.html');
  const sign = async (name, message) => {
    await openDemo(page, site, /GUESTBOOK/);
    const form = formWithButton(page, 'Add my entry');
    await form.getByLabel('Your name').fill(name);
    await form.getByLabel('Message').fill(message);
    await form.getByRole('button', { name: 'Add my entry' }).click();
    await arriveAfterRedirect(page, site, '/guestbook/book.html');
  };
  await sign('Ann <i>O\'Neil</i>', 'Hello & welcome');
  await sign('Bob', 'Second visit');

  await page.getByRole('heading', { name: 'Guestbook' }).waitFor();
  const text = await shownText(page);
  const bob = text.indexOf('Bob wrote on');
  const ann = text.indexOf('Ann <i>O\'Neil</i> wrote on');
  const owner = text.indexOf('The site owner wrote');
  assert.ok(bob >= 0 && ann > bob && owner > ann, `entries not newest first:\n${text}`);
  assert.ok(text.includes('Hello & welcome'), text);
  assert.match(text, /Bob wrote on .+ from 127\.0\.0\.1:/);

  const html = readFileSync(book, 'latin1');
  assert.ok(html.includes('<b>Ann &lt;i&gt;O&#39;Neil&lt;/i&gt;</b>'), `name not escaped in the page:\n${html}`);
  assert.equal(html.match(/<!insert>/gi)?.length, 1, 'the marker must stay, once');
}

// A name is required: the visitor gets the required-field page and the
// guestbook stays as it was.
export async function guestbookRequiredJourney(page, site) {
  const book = join(site.www, 'guestbook', 'book.html');
  const before = readFileSync(book);
  await openDemo(page, site, /GUESTBOOK/);
  const form = formWithButton(page, 'Add my entry');
  await form.getByLabel('Message').fill('I forgot my name');
  await form.getByRole('button', { name: 'Add my entry' }).click();
  await page.getByRole('heading', { name: 'Please fill in every required field' }).waitFor();
  assert.ok(readFileSync(book).equals(before), 'the guestbook changed');
}

// TEMPLATE: the news form fills the template and replaces the news page,
// which ends with the update comment; the template stays untouched.
export async function templateJourney(page, site) {
  const templatePath = join(site.www, 'news', 'template.htm');
  const template = readFileSync(templatePath);
  await openDemo(page, site, /TEMPLATE/);
  const form = formWithButton(page, 'Publish');
  await form.getByLabel('Headline').fill('Gateway <b>goes</b> live');
  await form.getByLabel('Author').fill('Ann');
  await form.getByLabel('Story').fill('Forms now work & nobody wrote code.');
  await form.getByRole('button', { name: 'Publish' }).click();

  await arriveAfterRedirect(page, site, '/news/index.html');
  await page.getByRole('heading', { name: 'Gateway <b>goes</b> live' }).waitFor();
  const text = await shownText(page);
  assert.ok(text.includes('by Ann'), text);
  assert.ok(text.includes('Forms now work & nobody wrote code.'), text);

  const html = readFileSync(join(site.www, 'news', 'index.html'), 'latin1');
  assert.ok(html.includes('Gateway &lt;b&gt;goes&lt;/b&gt; live'), html);
  assert.match(html, /<!--Updated by 127\.0\.0\.1 on .+ -->\r\n$/);
  assert.ok(readFileSync(templatePath).equals(template), 'the template was changed');
}

// INSERT: two notes pile up under the marker, newest first.
export async function insertJourney(page, site) {
  const addNote = async (note) => {
    await openDemo(page, site, /INSERT/);
    const form = formWithButton(page, 'Add the note');
    await form.getByLabel('Note').fill(note);
    await form.getByRole('button', { name: 'Add the note' }).click();
    await arriveAfterRedirect(page, site, '/news/notes.html');
  };
  await addNote('first note');
  await addNote('second note');

  const text = await shownText(page);
  const second = text.indexOf('second note');
  const first = text.indexOf('first note');
  assert.ok(second >= 0 && first > second, `notes not newest first:\n${text}`);
  const html = readFileSync(join(site.www, 'news', 'notes.html'), 'latin1');
  assert.match(html, /<!-note>second note\r\nfirst note\r\n/i);
}

// DOWNLOAD: a text file shown by the browser and a binary file saved by
// it, both byte for byte, each logged first; then a note logged without a
// download, and the visitor is sent to the log; last a plain link that
// downloads without logging.
export async function downloadJourney(page, site) {
  const files = join(site.www, 'download', 'files');
  const form = () => formWithButton(page, 'Download');

  await openDemo(page, site, /DOWNLOAD/);
  await form().getByLabel('File').selectOption('release-notes.txt');
  await form().getByLabel('Your name').fill('Dana');
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/cgi-bin/mivot')),
    form().getByRole('button', { name: 'Download', exact: true }).click(),
  ]);
  assert.match(response.headers()['content-type'], /^text\/plain\b/);
  assert.ok((await response.body()).equals(readFileSync(join(files, 'release-notes.txt'))),
    'the text file arrived changed');

  await openDemo(page, site, /DOWNLOAD/);
  await form().getByLabel('File').selectOption('sample.dat');
  await form().getByLabel('Your name').fill('Eli');
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    form().getByRole('button', { name: 'Download', exact: true }).click(),
  ]);
  const got = readFileSync(await download.path());
  const want = readFileSync(join(files, 'sample.dat'));
  assert.ok(want.includes(0) && want.includes(0x1a) && want.includes(0x0d), 'sample.dat lost its binary bytes');
  assert.ok(got.equals(want), `binary file differs: got ${got.length} bytes, want ${want.length}`);

  await openDemo(page, site, /DOWNLOAD/);
  const note = formWithButton(page, 'Log without downloading');
  await note.getByLabel('Your name').fill('Fay');
  await note.getByRole('button', { name: 'Log without downloading' }).click();
  await arriveAfterRedirect(page, site, '/download/files/log.html');
  const text = await shownText(page);
  const fay = text.indexOf('Fay from 127.0.0.1');
  const eli = text.indexOf('Eli from 127.0.0.1');
  const dana = text.indexOf('Dana from 127.0.0.1');
  assert.ok(fay >= 0 && eli > fay && dana > eli, `log not newest first:\n${text}`);

  // A plain link without "I-File": the file arrives, the log stays as it was.
  const logBefore = readFileSync(join(files, 'log.html'));
  await openDemo(page, site, /DOWNLOAD/);
  const [unlogged] = await Promise.all([
    page.waitForEvent('download'),
    page.locator('a#unlogged').click(),
  ]);
  assert.ok(readFileSync(await unlogged.path()).equals(want), 'linked download differs');
  assert.ok(readFileSync(join(files, 'log.html')).equals(logBefore), 'a download without I-File was logged');
}

// Waits for `count` more messages than `before` in the site's Maildir and
// returns the new ones, each as its text with CR LF turned into LF.
async function newMail(site, before, count = 1) {
  const all = await eventually(() => {
    const now = mailIn(site.mail);
    return now.length >= before + count ? now : null;
  }, 10_000, 'mail in the Maildir');
  return all.slice(before).map((m) => m.text.replace(/\r\n/g, '\n'));
}

function mailHeader(mail, name) {
  const head = mail.slice(0, mail.indexOf('\n\n'));
  const line = head.split('\n').find((l) => l.toLowerCase().startsWith(`${name.toLowerCase()}:`));
  return line?.slice(name.length + 1).trim();
}

function mailBody(mail) {
  return mail.slice(mail.indexOf('\n\n') + 2);
}

// MAILTO, field-list form: the mail holds one "name=value" line per field,
// decoded, and the visitor is sent to the thank-you page.
export async function mailFieldsJourney(page, site) {
  const before = mailIn(site.mail).length;
  await openDemo(page, site, /MAILTO/);
  const form = formWithButton(page, 'Send the fields');
  await form.getByLabel('Your e-mail').fill('ann@demo.example');
  await form.getByLabel('Name').fill('Ann Smith');
  await form.getByLabel('Message').fill('Line one\nLine two & more');
  await form.getByRole('button', { name: 'Send the fields' }).click();
  await arriveAfterRedirect(page, site, '/contact/thanks.html');
  await page.getByRole('heading', { name: 'Thank you' }).waitFor();

  const [mail] = await newMail(site, before);
  assert.equal(mailHeader(mail, 'Subject'), 'Contact form (field list)');
  assert.match(mailHeader(mail, 'To'), /webmaster@demo\.example/);
  assert.match(mailHeader(mail, 'From'), /ann@demo\.example/);
  assert.equal(mailHeader(mail, 'X-RcptTo'), 'webmaster@demo.example');
  const body = mailBody(mail);
  assert.ok(body.includes('name=Ann Smith\nmessage=Line one\nLine two & more \n \n'), `body:\n${body}`);
}

// MAILTO, template form: the letter template filled with the fields and the
// standard tags; no redirect, so the success page confirms.
export async function mailLetterJourney(page, site) {
  const before = mailIn(site.mail).length;
  await openDemo(page, site, /MAILTO/);
  const form = formWithButton(page, 'Send the letter');
  await form.getByLabel('Your name').fill('Bob <Builder>');
  await form.getByLabel('Topic').fill('Greetings');
  await form.getByLabel('Message').fill('Hi there');
  await form.getByRole('button', { name: 'Send the letter' }).click();
  await page.getByRole('heading', { name: 'Done' }).waitFor();
  assert.ok((await shownText(page)).includes('Email Has been sent!'));

  const [mail] = await newMail(site, before);
  assert.equal(mailHeader(mail, 'Subject'), 'Contact form (letter)');
  assert.equal(mailHeader(mail, 'X-RcptTo'), 'webmaster@demo.example');
  const body = mailBody(mail);
  assert.ok(body.startsWith('Letter from the demo contact form\n'), `body:\n${body}`);
  assert.ok(body.includes('From:  Bob <Builder>\n'), `mail bodies are not HTML-escaped:\n${body}`);
  assert.ok(body.includes('Topic: Greetings\n'), body);
  assert.match(body, /Sent from 127\.0\.0\.1 on \S+/);
  assert.ok(body.includes('Hi there'), body);
}

// Upload: two real files through the file inputs, one text and one with
// every byte value and a line that looks like a delimiter. The answer page
// shows the record; the files arrive byte for byte in the new directory
// beside the gateway, not executable, with the record in UpLoad.inf.
export async function uploadJourney(page, site) {
  const text = Buffer.from('Hello,\r\nworld\n', 'latin1');
  const binary = Buffer.concat([
    Buffer.from(Array.from({ length: 256 }, (_, i) => i)),
    Buffer.from('\r\n------WebKitFormBoundary\r\n\r\n--\r\n', 'latin1'),
    Buffer.from([0, 0x1a, 0x0d]),
  ]);
  await openDemo(page, site, /Upload/);
  await page.getByLabel('Your name').fill('Ann <x>');
  await page.getByLabel('About the files').fill('two files\nsecond line');
  await page.getByLabel('First file').setInputFiles({ name: 'hello.txt', mimeType: 'text/plain', buffer: text });
  await page.getByLabel('Second file').setInputFiles({
    name: 'data.bin', mimeType: 'application/octet-stream', buffer: binary,
  });
  await page.getByRole('button', { name: 'Upload' }).click();

  await page.getByRole('heading', { name: 'Upload received' }).waitFor();
  const cell = async (id) => (await page.locator(`#${id}`).innerText()).trim();
  const dirId = await cell('dirid');
  assert.match(dirId, /^\d{12}$/);
  assert.equal(await cell('visitor'), 'Ann <x>');
  assert.equal(await cell('first'), 'hello.txt');
  assert.equal(await cell('second'), 'data.bin');
  assert.equal(await cell('referer'), `${site.base}/upload/`);
  assert.equal(await cell('host'), '127.0.0.1');

  const dir = join(site.cgiBin, dirId);
  assert.ok(readFileSync(join(dir, 'hello.txt')).equals(text), 'hello.txt arrived changed');
  const stored = readFileSync(join(dir, 'data.bin'));
  assert.ok(stored.equals(binary), `data.bin arrived changed (${stored.length} of ${binary.length} bytes)`);
  for (const f of ['hello.txt', 'data.bin']) {
    assert.equal(statSync(join(dir, f)).mode & 0o111, 0, `${f} is executable`);
  }
  const record = readFileSync(join(dir, 'UpLoad.inf'), 'latin1');
  for (const line of ['visitor=Ann <x>', 'note=two files\r\nsecond line', 'first=hello.txt',
    'second=data.bin', `DirID=${dirId}`, `URL_Referer=${site.base}/upload/`, 'Remote_Host=127.0.0.1']) {
    assert.ok(record.includes(`${line}\r\n`), `UpLoad.inf lacks "${line}":\n${record}`);
  }
}
