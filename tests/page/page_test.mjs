// The report page in a real browser: `kelmod report` on a small table of mods (good, missing motions,
// missing nodes, a refused file), each page loaded in headless Chromium. Any console error fails; the
// page's findings must be the document `check --all --json` prints; the grids must hold the cells the
// fixture's faults call for; on the good mod the slider moves the frame and the jiggle canvas is
// drawn and changes between two frames.
//
//   node page_test.mjs KELMOD WORKDIR [--screenshot FILE.png]
import { deepStrictEqual } from "node:assert";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { Browser, decodePng, findChromium, openPage } from "./cdp.mjs";

const [kelmod, workArg, ...rest] = process.argv.slice(2);
if (!kelmod || !workArg) {
  console.error("usage: node page_test.mjs KELMOD WORKDIR [--screenshot FILE.png]");
  process.exit(2);
}
const screenshotAt = rest.indexOf("--screenshot");
const screenshotFile = screenshotAt >= 0 ? resolve(rest[screenshotAt + 1]) : null;
const work = resolve(workArg);
mkdirSync(work, { recursive: true });

const failures = [];
let checks = 0;
function expect(condition, what) {
  checks++;
  if (!condition) failures.push(what);
}

// ---- fixtures: the sample mod, then one kind of fault each --------------------------------------
const characterList = (dir) => join(dir, "system", "pelormtn", "Animation List.ini");
function editText(file, edit) { writeFileSync(file, edit(readFileSync(file, "latin1")), "latin1"); }

function makeMod(name, edit) {
  const dir = join(work, name);
  rmSync(dir, { recursive: true, force: true });
  execFileSync(kelmod, ["generate-sample", dir], { stdio: "ignore" });
  edit(dir);
  return dir;
}

const allLoaded = { loaded: 147, fallback: 0, missing: 0, nonode: 0 };
// The small sample plays motion number (animation % 12) for every animation.
const usesMotion3 = (from, to) => { let n = 0; for (let i = from; i <= to; i++) n += i % 12 === 3; return n; };
const fixtures = [
  { name: "good", edit: () => {}, character: allLoaded, metal: allLoaded, chosen: "ok", allOk: true },
  {
    name: "missing-motions",
    edit: (dir) => {
      unlinkSync(join(dir, "system", "pelormtn", "pelor_motion_003.zoanim"));
      // Sections 140 to 146 are the list's last; without them those animations play entry 0.
      editText(characterList(dir), (t) => t.slice(0, t.indexOf("[140]")));
    },
    character: { loaded: 140 - usesMotion3(0, 139), fallback: 7, missing: usesMotion3(0, 139), nonode: 0 },
    metal: allLoaded, chosen: "errors", pelorOnly: true, screenshot: true,
  },
  {
    name: "missing-nodes",
    edit: (dir) => {
      editText(join(dir, "system", "pelormdl", "pelormdl.ini"), (t) => t.replace(/^21=pelor_tail_base\r?\n/m, ""));
      editText(characterList(dir), (t) => t.replace(/(\[[56]\]\r?\nAnimation=[^\r\n]*\r?\n)Model=0/g, "$1Model=999"));
    },
    character: { loaded: 145, fallback: 0, missing: 0, nonode: 2 }, metal: allLoaded, chosen: "errors",
    missingNode: 21, noMainPart: true,
  },
  {
    name: "refused-file",
    edit: (dir) => writeFileSync(join(dir, "system", "pelormdl", "dravik_band_l.kelmdl"), "not a model file\n".repeat(4)),
    character: allLoaded, metal: allLoaded, chosen: "errors", refused: "dravik_band_l",
  },
];

const chromium = findChromium();
if (!chromium) {
  console.error("page test: no chromium on PATH (scripts/setup installs Debian's package)");
  process.exit(1);
}
const browser = new Browser(chromium);

function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.pixels.length; i += a.channels)
    if (Math.abs(a.pixels[i] - b.pixels[i]) + Math.abs(a.pixels[i + 1] - b.pixels[i + 1]) + Math.abs(a.pixels[i + 2] - b.pixels[i + 2]) > 24) n++;
  return n;
}
function inked(image) {  // pixels away from the canvas's near-white background
  let n = 0;
  for (let i = 0; i < image.pixels.length; i += image.channels)
    if (image.pixels[i] + image.pixels[i + 1] + image.pixels[i + 2] < 700) n++;
  return n;
}

try {
  for (const f of fixtures) {
    const dir = makeMod(f.name, f.edit);
    const page = join(work, f.name + ".html");
    try {
      execFileSync(kelmod, ["report", dir, "-o", page], { stdio: "ignore" });
    } catch (error) {
      if (error.status !== 1) throw error;  // 1: the report was written and the mod has errors
    }
    const tab = await openPage(browser, pathToFileURL(page).href, 1280, 900);
    // The page draws check's own JSON view: the same document `check --all --json` prints.
    let checkJson;
    try {
      checkJson = execFileSync(kelmod, ["check", "--all", "--json", dir], { encoding: "utf8" });
    } catch (error) {
      if (error.status !== 1) throw error;
      checkJson = error.stdout;
    }
    const pageJson = await tab.evaluate(`document.getElementById("findings-data").textContent`);
    let same = true;
    try { deepStrictEqual(JSON.parse(pageJson), JSON.parse(checkJson)); } catch { same = false; }
    expect(same, `${f.name}: the page holds the findings check --all --json prints`);
    const count = (selector) => tab.evaluate(`document.querySelectorAll(${JSON.stringify(selector)}).length`);
    for (const [table, want] of [["character", f.character], ["metal", f.metal]]) {
      expect(await count(`#grid-${table} .cell`) === 147, `${f.name}: ${table} grid has 147 cells`);
      for (const [state, n] of Object.entries(want)) {
        const got = await count(`#grid-${table} .cell[data-state=${state}]`);
        expect(got === n, `${f.name}: ${table} grid has ${n} cells "${state}" (got ${got})`);
      }
    }
    expect(await count("#verdict-grid td.cell") === 27, `${f.name}: 27 outfit x character cells`);
    const chosen = await tab.evaluate(`document.querySelector("#verdict-grid td.cell.chosen")?.dataset.state`);
    expect(chosen === f.chosen, `${f.name}: config.ini's combination is "${f.chosen}" (got ${chosen})`);
    if (f.allOk) expect(await count("#verdict-grid td.cell[data-state=ok]") === 27, `${f.name}: every combination ok`);
    if (f.pelorOnly) {
      const states = await tab.evaluate(`[...document.querySelectorAll("#verdict-grid tr")].slice(1).map((r) =>
          [...r.querySelectorAll("td.cell")].map((c) => c.dataset.state))`);
      expect(states.every((row) => row[0] !== "ok" && row[1] === "ok" && row[2] === "ok"),
          `${f.name}: only the Pelor combinations, which play these motions, fail (${JSON.stringify(states)})`);
    }
    const refused = await count("#tree .f-refused");
    expect(refused === (f.refused ? 1 : 0), `${f.name}: ${f.refused ? 1 : 0} refused file in the tree (got ${refused})`);
    if (f.refused) {
      expect(await tab.evaluate(`document.querySelector("#tree .f-refused").textContent.includes(${JSON.stringify(f.refused)})`),
          `${f.name}: the refused file is ${f.refused}`);
      expect(await tab.evaluate(`document.querySelector("#causes").textContent.includes(${JSON.stringify(f.refused)})`),
          `${f.name}: a cause names ${f.refused}`);
    }
    if (f.missingNode) {
      expect(await tab.evaluate(`[...document.querySelectorAll(".missing-nodes li")].some((li) =>
          li.textContent.startsWith("node ${f.missingNode} "))`), `${f.name}: node ${f.missingNode} is listed as missing`);
    }
    const parts = await tab.evaluate(`[...document.querySelectorAll("#plots svg")].map((s) => s.dataset.part)`);
    if (f.noMainPart) expect(!parts.includes("main") && parts.length === 2, `${f.name}: chest parts only (${parts})`);
    else expect(parts.join() === "main,chest,inner chest", `${f.name}: three jiggle plots (${parts})`);

    if (f.name === "good") {
      // Pause, then frames by the slider.
      await tab.evaluate(`document.getElementById("play").click()`);
      expect(await tab.evaluate(`document.getElementById("play").textContent`) === "Play", "good: the button pauses");
      const clipOf = async (id) => tab.evaluate(`(() => { const r = document.getElementById("${id}").getBoundingClientRect();
          return {x: r.x + scrollX, y: r.y + scrollY, width: r.width, height: r.height}; })()`);
      const showFrame = async (n) => {
        await tab.evaluate(`(() => { const s = document.getElementById("frame"); s.value = "${n}";
            s.dispatchEvent(new Event("input")); })()`);
        const shown = await tab.evaluate(`[document.getElementById("frame-number").textContent,
            document.getElementById("front").dataset.frame]`);
        expect(shown[0] === String(n) && shown[1] === String(n), `good: the slider shows frame ${n} (got ${shown})`);
        return decodePng(await tab.screenshot(await clipOf("front")));
      };
      const still = await showFrame(0);
      const sprint = await showFrame(170);
      expect(inked(sprint) > 500, `good: the jiggle canvas is drawn (${inked(sprint)} pixels inked)`);
      const changed = differing(still, sprint);
      expect(changed > 50, `good: the canvas changes between frames 0 and 170 (${changed} pixels)`);
    }
    if (f.screenshot && screenshotFile) {
      // The picture tools/README.md shows: a mod with faults, paused in the sprint, down to the tables.
      await tab.evaluate(`(() => { if (document.getElementById("play").textContent === "Pause") document.getElementById("play").click();
          const s = document.getElementById("frame"); s.value = "170"; s.dispatchEvent(new Event("input")); })()`);
      const bottom = await tab.evaluate(`document.getElementById("animations").getBoundingClientRect().bottom + scrollY + 8`);
      writeFileSync(screenshotFile, await tab.screenshot({ x: 0, y: 0, width: 1280, height: Math.ceil(bottom) }));
      console.log("screenshot written to " + screenshotFile);
    }
    for (const e of tab.errors) failures.push(`${f.name}: ${e}`);
    checks++;
    await tab.close();
  }
} finally {
  await browser.close();
}

for (const f of failures) console.error("FAIL " + f);
console.log(`${checks - failures.length} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
