// Opens the HTML report of an upgrade in the system's Chromium, headless, and
// checks what a person would: every file of the JSON report is a row, the
// filter of each class shows exactly its files, in a colour of the class's own,
// the search finds a failure, rows appear as the table scrolls,
// the pictures load from their relative places, nothing is fetched from the
// network, and the screenshot is not blank.
//
//   node check_report_page.js --node-dir DIR --page FILE.html --report RUN.json
//        --screenshot OUT.png [--browser PATH]
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");

function options() {
  const o = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) o[argv[i].replace(/^--/, "")] = argv[i + 1];
  for (const need of ["node-dir", "page", "report", "screenshot"])
    if (!o[need]) throw new Error("missing --" + need);
  return o;
}

// The browser users have: CHROMIUM, else chromium on PATH.
function findBrowser(given) {
  if (given) return given;
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", 'command -v "$0"', name], { encoding: "utf8" }).trim();
    } catch (e) {
      // not this one
    }
  }
  throw new Error("chromium is not installed (apt-get install chromium)");
}

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
}

async function countShown(page) {
  return Number(await page.getAttribute("#count", "data-shown"));
}

async function renderedFiles(page) {
  return page.$$eval(".row .file", cells => cells.map(c => c.textContent));
}

// A blank page is one colour: count the colours of the screenshot on a canvas.
async function colours(page, png) {
  return page.evaluate(async dataUrl => {
    const img = new Image();
    img.src = dataUrl;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.width;
    canvas.height = img.height;
    const g = canvas.getContext("2d");
    g.drawImage(img, 0, 0);
    const pixels = g.getImageData(0, 0, img.width, img.height).data;
    const seen = new Set();
    let inked = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
      if (pixels[i] + pixels[i + 1] + pixels[i + 2] < 600) ++inked;
    }
    return { distinct: seen.size, inked: inked / (pixels.length / 4) };
  }, "data:image/png;base64," + png.toString("base64"));
}

async function checkFilters(page, report) {
  const files = report.files;
  const failed = files.filter(f => f.outcome === "failed");
  check((await countShown(page)) === files.length, `all ${files.length} files are counted`);
  const first = await renderedFiles(page);
  if (files[0].verify) {
    const verification = await page.$eval(".row .verify", c => c.textContent);
    check(verification === files[0].verify.result, `the first row shows its verification (${verification})`);
  }
  check(first.length > 0 && first[0] === files[0].file, "the first row is the report's first file");
  check(first.length < Math.min(files.length, 200) || files.length < 60,
        `only the rows in view exist (${first.length} of ${files.length})`);

  // Scrolled to the end, the last file has a row.
  await page.$eval("#viewport", v => { v.scrollTop = v.scrollHeight; });
  await page.waitForFunction(last => [...document.querySelectorAll(".row .file")].some(c => c.textContent === last),
                             files[files.length - 1].file, { timeout: 5000 }).catch(() => {});
  check((await renderedFiles(page)).includes(files[files.length - 1].file), "the last file appears at the end");

  if (failed.length > 0) {
    await page.click('button[data-show="failed"]');
    const needle = failed[0].file;
    await page.fill("#search", needle);
    check((await countShown(page)) >= 1 && (await renderedFiles(page)).includes(needle), "the search finds a file");
    await page.fill("#search", "");
  }
  await page.click('button[data-show="all"]');
}

// Every class that the files end in has its filter, which shows exactly its
// files, and a colour that no other class has; each count has its card.
async function checkClasses(page, report) {
  const colours = new Map();
  for (const outcome of [...new Set(report.files.map(f => f.outcome))]) {
    const want = report.files.filter(f => f.outcome === outcome).length;
    const button = `button[data-show="${outcome}"]`;
    if (!(await page.$(button))) {
      check(false, `a filter for ${outcome}`);
      continue;
    }
    await page.click(button);
    check((await countShown(page)) === want, `the ${outcome} filter shows its ${want} files`);
    const cells = await page.$$eval(".row .status", cells => cells.map(c => [c.textContent, getComputedStyle(c).color]));
    const words = outcome.replace(/-/g, " ");
    check(cells.length > 0 && cells.every(([text]) => text === words), `the ${outcome} filter shows only ${words}`);
    if (cells.length > 0) colours.set(outcome, cells[0][1]);
  }
  check(new Set(colours.values()).size === colours.size,
        "every class has a colour of its own: " + [...colours].map(([o, c]) => o + " " + c).join(", "));
  await page.click('button[data-show="all"]');
  const counts = report.counts || {};
  for (const [key, cls] of [["notACircuit", "not-a-circuit"], ["notStarted", "not-started"]]) {
    if (counts[key] === undefined) continue;
    const shown = await page.$eval(`.card.${cls} b`, b => b.textContent).catch(() => null);
    check(shown === String(counts[key]), `the card of ${cls} says ${counts[key]} (${shown})`);
  }
}

function picturesLoad(page) {
  return page.waitForFunction(() => {
    const imgs = [...document.querySelectorAll(".row img")].slice(0, 4);
    return imgs.length > 0 && imgs.every(i => i.complete && i.naturalWidth > 0);
  }, null, { timeout: 10000 }).then(() => true, () => false);
}

async function checkPictures(page, report) {
  const withPictures = report.files.filter(f => f.pictures);
  if (withPictures.length === 0) return;
  await page.click('button[data-show="converted"]');
  check(await picturesLoad(page), "the pictures before and after load from their relative places");
  const lazy = await page.$$eval(".row img", imgs => imgs.every(i => i.loading === "lazy"));
  check(lazy, "the pictures load lazily");
  // Names that mean something in HTML or in an address are names all the same.
  for (const f of withPictures.filter(f => /[^\w.\/-]/.test(f.file)).slice(0, 3)) {
    await page.fill("#search", f.file);
    check((await renderedFiles(page)).includes(f.file), "a file named " + f.file + " has its row");
    check(await picturesLoad(page), "the pictures of " + f.file + " load");
  }
  await page.fill("#search", "");
  await page.click('button[data-show="all"]');
}

async function main() {
  const o = options();
  const { chromium } = require(path.join(path.resolve(o["node-dir"]), "node_modules", "playwright-core"));
  const report = JSON.parse(fs.readFileSync(o.report, "utf8"));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tarvers-report-browser-"));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: findBrowser(o.browser),
      headless: true,
      viewport: { width: 1280, height: 800 },
      args: ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
             "--disable-gpu"],
    });
    const page = context.pages()[0] || (await context.newPage());
    const outside = [];
    page.on("request", r => { if (!/^(file|data):/.test(r.url())) outside.push(r.url()); });
    const errors = [];
    page.on("pageerror", e => errors.push(String(e)));
    page.on("console", m => { if (m.type() === "error") errors.push(m.text()); });

    const started = Date.now();
    await page.goto("file://" + path.resolve(o.page));
    await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });
    const opened = Date.now() - started;
    const timing = await page.evaluate(() => performance.getEntriesByType("navigation")[0].toJSON());
    console.log(`report page: ${report.files.length} files, opened in ${opened} ms ` +
                `(DOM content loaded at ${Math.round(timing.domContentLoadedEventEnd)} ms, ` +
                `${fs.statSync(o.page).size} bytes)`);

    await checkFilters(page, report);
    await checkClasses(page, report);
    await checkPictures(page, report);
    await page.$eval("#viewport", v => { v.scrollTop = 0; });
    const png = await page.screenshot({ path: o.screenshot });
    const c = await colours(page, png);
    check(c.distinct > 16 && c.inked > 0.01, `the screenshot is not blank (${c.distinct} colours, ${c.inked} inked)`);
    check(outside.length === 0, "nothing is fetched from the network: " + outside.slice(0, 3).join(" "));
    check(errors.length === 0, "the page reports no errors: " + errors.slice(0, 3).join(" | "));
  } finally {
    if (context) await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  if (failures.length > 0) {
    for (const f of failures) console.error("report page: FAILED: " + f);
    process.exit(1);
  }
  console.log("report page: every check passed");
}

main().catch(e => {
  console.error("report page: " + (e && e.stack ? e.stack : e));
  process.exit(1);
});
