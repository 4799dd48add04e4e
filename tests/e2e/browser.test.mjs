// Drives the browser client in Debian's Chromium (never a downloaded
// browser) against `rudivedava serve --listen 127.0.0.1:0`: it runs
// under the server's content security policy, presents its credential,
// discovers and connects a simulated camera, streams previews, saves frames
// and a timelapse on the server, edits a feature, follows the activity, and
// shows the server's refusals. Arguments: the program and a screenshot path.
import { spawn, execFileSync } from "node:child_process";
import { once } from "node:events";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { createRequire } from "node:module";

// playwright-core lives in the dependency cache that scripts/setup.sh fills.
const { chromium } = createRequire(`${process.env.RDV_PLAYWRIGHT_MODULES}/`)("playwright-core");

const [program, screenshot] = process.argv.slice(2);
const failures = [];
const fail = (message) => failures.push(message);
const check = (ok, message) => ok || fail(message);

// A session of its own in a private folder; the page's address is the one
// line of the ready document that carries the access credential.
const folder = mkdtempSync(join(tmpdir(), "rdv-browser-"));
const env = { ...process.env, RUDIVEDAVA_SESSION_DIR: folder, XDG_STATE_HOME: folder, RUDIVEDAVA_CACHE_DIR: folder };
delete env.RUDIVEDAVA_SESSION;
const server = spawn(program, ["serve", "--listen", "127.0.0.1:0"], { env, stdio: ["ignore", "pipe", "inherit"] });
const lines = createInterface({ input: server.stdout })[Symbol.asyncIterator]();
let url;
for (let line; !url && !(line = await lines.next()).done;) url = /http:\/\/[^\s"]+#access=[0-9a-f]{64}/.exec(line.value)?.[0];
if (!url) {
  console.error("the server printed no address with an access credential");
  process.exit(1);
}
const browser = await chromium.launch({
  executablePath: execFileSync("sh", ["-c", "command -v chromium"]).toString().trim(),
  headless: true,
  args: ["--disable-gpu", "--no-sandbox"],
});

const text = (page, selector) => page.textContent(selector);
// Waits until the element's text satisfies the test (a string it must
// contain, or a regular expression).
async function until(page, selector, expected, timeout = 15000) {
  try {
    await page.waitForFunction(
      ([s, e, regex]) => {
        const t = document.querySelector(s)?.textContent ?? "";
        return regex ? new RegExp(e).test(t) : t.includes(e);
      },
      [selector, expected instanceof RegExp ? expected.source : expected, expected instanceof RegExp],
      { timeout },
    );
    return true;
  } catch {
    fail(`${selector} never read ${expected}; it reads ${JSON.stringify(await text(page, selector))}`);
    return false;
  }
}

async function watched(context) {
  const page = await context.newPage();
  page.problems = [];
  // Chromium logs every refused request; the tests refuse analytics
  // refreshes on purpose to see the page keep its last snapshot.
  const expected = (m) => m.location().url.includes("/api/analytics") && m.text().includes("status of 503");
  page.on("console", (m) => m.type() === "error" && !expected(m) && page.problems.push(m.text()));
  page.on("pageerror", (e) => page.problems.push(String(e)));
  return page;
}

try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 1000 } });
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
  });
  const page = await watched(context);
  const previews = [];
  const commands = [];
  page.on("response", (r) => r.url().includes("/api/preview") && previews.push(r.status()));
  page.on("request", (r) => r.url().endsWith("/api/command") && commands.push(JSON.parse(r.postData())));

  await page.goto(url);
  await until(page, "#server-status", "Connected");
  check((await page.getAttribute("#connection-dot", "class")) === "dot", "connection dot is not online");
  await until(page, "#your-identity", /^You appear as Browser [0-9a-f]{6}$/);
  await until(page, "#camera-list", "No cameras found.");
  check(await page.isDisabled("#stream-start"), "Start stream is enabled without a camera");

  // Form checks refuse before any request.
  await page.click("summary:has-text('More connection options')");
  await page.click("button[data-action=connect-manual]");
  await until(page, "#notice", "Enter a camera IP, serial, or ID.");
  check(commands.length === 0, "an empty selector sent a command");

  // Discovery lists the simulated camera; connecting selects it.
  await page.check("#simulated");
  await page.click("button[data-action=discover]");
  await until(page, "#notice", "Camera discovery complete.");
  await until(page, "#camera-list", "sim:0 · Simulator · Available");
  check(commands[0]?.command?.simulated === true && commands[0]?.command?.op === "discover", "discover request");
  await page.click("button[data-action=connect-camera][data-camera='sim:0']");
  await until(page, "#notice", "Camera connected.");
  await until(page, "#camera-title", "Rudivedava Pattern camera");
  await until(page, "#camera-subtitle", "sim:0 · Simulator · SIM0");
  await until(page, "#stream-status", "Stream stopped");
  check(commands[1]?.actor?.kind === "human" && commands[1]?.actor?.name?.startsWith("Browser "), "actor identity");

  // The stream brings previews; once it stops the same frame comes back 304.
  await page.click("#stream-start");
  await until(page, "#notice", "Camera streaming.");
  await until(page, "#stream-status", /^Streaming · \d+\.\d fps$/);
  await page.waitForFunction(() => document.getElementById("preview").src.startsWith("blob:"), null, { timeout: 15000 });
  await until(page, "#preview-status", "Latest server frame · preview up to 4 fps");
  check(await page.isHidden("#preview-empty"), "the empty state covers the preview");
  await until(page, "#frame-stats", /^[1-9][\d,]* frames · 0 lost$/);
  await until(page, "#stream-status", /^Streaming · [1-9]\d*\.\d fps$/);
  await page.screenshot({ path: screenshot });
  await page.click("#camera-settings summary");
  await page.click("button[data-action=auto]");
  await until(page, "#notice", "Automatic exposure enabled.");
  await until(page, "#stream-status", / · auto exposure$/);
  await page.click("button[data-action=manual]");
  await until(page, "#notice", "Manual control enabled.");
  await until(page, "#stream-status", /fps$/);
  await page.click("#stream-stop");
  await until(page, "#notice", "Camera stream stopped.");
  const seen = previews.length;
  for (let i = 0; i < 40 && !previews.slice(seen).includes(304); ++i) await page.waitForTimeout(100);
  check(previews.includes(200), `no preview was answered 200: ${previews}`);
  check(previews.slice(seen).includes(304), `no preview was answered 304 after the stream stopped: ${previews}`);
  check(await page.isVisible("#preview"), "a 304 cleared the preview");

  // Capture form checks; the folded field in error is revealed.
  await page.click("#capture-options summary");
  await page.fill("#count", "100001");
  await until(page, "#capture-summary", "100,001 frames · PNG");
  await page.click("#capture-options summary");
  const before = commands.length;
  await page.click("#capture-submit");
  await until(page, "#notice", "Frame count must be a whole number from 1 to 100,000.");
  check(await page.getAttribute("#capture-options", "open") !== null, "the field with the error stays folded");
  check(commands.length === before, "a refused count sent a command");
  await page.fill("#count", "1");
  await until(page, "#capture-submit", "Save frame");

  // A frame saved on the server.
  await page.fill("#output", `${folder}/shots/one-{frame}.png`);
  await page.click("#capture-submit");
  await until(page, "#notice", "Capture complete. 1 file(s) saved on the server.");
  const shots = existsSync(`${folder}/shots`) ? readdirSync(`${folder}/shots`) : [];
  check(shots.length === 1 && shots[0].endsWith(".png"), `saved files: ${shots}`);
  check(commands.at(-1).command.op === "capture" && commands.at(-1).camera === "sim:0", "capture request");

  // A timelapse of three frames, 0.1 s apart; a finer interval is refused.
  await page.click("summary:has-text('Timelapse schedule')");
  await page.fill("#output", `${folder}/lapse/f-{frame}.png`);
  await page.fill("#count", "3");
  await page.fill("#interval", "0.0005");
  await page.click("button[data-action=schedule]");
  await until(page, "#notice", "The interval must be at least 0.001 seconds and resolve to whole milliseconds.");
  await page.fill("#interval", "0.1");
  await page.click("button[data-action=schedule]");
  await until(page, "#notice", "Capture job scheduled on the server.");
  const job = commands.at(-1).command;
  check(job.op === "schedule" && job.interval_ms === 100 && job.count === 3, `schedule request ${JSON.stringify(job)}`);
  check(Math.abs(job.first_at_ms - Date.now()) < 60000, "an empty start time is not now");
  check(await page.getAttribute("#capture-jobs", "open") !== null, "the jobs panel stays closed");
  await until(page, "#job-list", "3 / 3 frames · every 0.100 s");
  await until(page, "#job-summary", "1 job · none active");
  const lapse = existsSync(`${folder}/lapse`) ? readdirSync(`${folder}/lapse`) : [];
  check(lapse.length === 3, `timelapse files: ${lapse}`);

  // Camera settings: search, then a change shown at once.
  await until(page, "#feature-search-status", "camera features. Search by name or description.");
  await page.fill("#feature-filter", "shutter");
  await until(page, "#feature-search-status", "1 of 10 features match");
  await page.fill("#feature-ExposureTime", "20000");
  await page.click("button[data-action=set-feature][data-feature=ExposureTime]");
  await until(page, "#notice", "Camera feature updated.");
  await until(page, "#feature-value-ExposureTime", /^20000(\.0)?$/);
  await page.fill("#feature-filter", "zzz");
  await until(page, "#feature-search-status", "No matching features. Try exposure, gain, width or pixel format.");

  // Every action is in the shared activity, this browser's as "You".
  await until(page, "#activity-status", /^Live · \d+ active · \d+ total$/);
  await until(page, "#activity-list", "You");
  await until(page, "#activity-list", "Job #1 · 3 / 3 frames saved");
  await until(page, "#latest-activity", "You · Updated · Action #");

  // The session's own analytics: the frames streamed above, and the timeline drawn at the panel's width.
  await page.click("#capture-insights summary");
  await until(page, "#analytics-status", "Live · refreshes every 5 s");
  await until(page, "#analytics-frames", /^[1-9][\d,]*$/);
  await until(page, "#analytics-cameras", "sim:0");
  await page.waitForFunction(() => document.getElementById("analytics-chart").src.startsWith("blob:"), null,
                             { timeout: 12000 });
  await page.waitForFunction(() => document.getElementById("analytics-chart").naturalWidth > 0, null, { timeout: 5000 });
  check(/^This session has [1-9][\d,]* acquired frames, /.test(await page.getAttribute("#analytics-chart", "alt")),
        "chart alt text");
  await page.locator("#capture-insights").screenshot({ path: screenshot.replace(/\.png$/, "-analytics.png") });
  // A refresh that fails keeps the last snapshot on show.
  await page.route("**/api/analytics", (route) => route.fulfill({ status: 503, body: "{}" }));
  await until(page, "#analytics-status", "Last available snapshot", 12000);
  await page.unroute("**/api/analytics");

  // Two frames from the capture button are a job of frames taken at once.
  const sent = [];
  await page.route("**/api/command", (route) => {
    sent.push(JSON.parse(route.request().postData()));
    route.fulfill({ status: 200, contentType: "application/json", body: '{"ok":true,"result":{},"version":1}' });
  });
  await page.fill("#count", "2");
  await until(page, "#capture-submit", "Save frames");
  await page.click("#capture-submit");
  await until(page, "#notice", "Capture complete.");
  const two = sent.at(-1)?.command ?? {};
  check(two.op === "schedule" && two.interval_ms === 0 && Math.abs(two.first_at_ms - Date.now()) < 60000 &&
        two.storage?.max_bytes === 10240 * 1048576 && two.storage?.on_full === "stop", `two frames sent ${JSON.stringify(two)}`);
  await page.unroute("**/api/command");
  await page.fill("#count", "1");

  // A page loaded now shows none of the errors its cameras had before, and
  // each newer one once.
  const fresh = await watched(context);
  let kept = "Stream lost; frame timeout";
  await fresh.route("**/api/session", async (route) => {
    const answer = await route.fetch();
    const body = await answer.json();
    for (const camera of body.result?.cameras ?? []) camera.last_error = kept;
    await route.fulfill({ response: answer, json: body });
  });
  await fresh.goto(url);
  await until(fresh, "#camera-title", "Rudivedava Pattern camera");
  await fresh.waitForTimeout(2500);
  check(!(await text(fresh, "#notice")).includes("Last error"), `a fresh page shows an old error: ${await text(fresh, "#notice")}`);
  kept = "Stream lost; the camera stopped answering";
  await until(fresh, "#notice", `Last error of sim:0: ${kept}`);
  check(fresh.problems.length === 0, `console errors: ${fresh.problems.join("; ")}`);
  await fresh.close();

  check((await text(page, "#log-count")) !== "(0)", "the server log is empty");
  await page.click("button[data-action=disconnect]");
  await until(page, "#notice", "Camera disconnected.");
  await until(page, "#camera-title", "Camera disconnected");

  const violations = await page.evaluate(() => window.__violations);
  check(violations.length === 0, `content security policy violations: ${violations}`);
  check(page.problems.length === 0, `console errors: ${page.problems.join("; ")}`);


  // A hidden page asks nothing; showing it refreshes the session and activity.
  const hidden = await watched(context);
  await hidden.addInitScript(() => {
    window.__hidden = true;
    Object.defineProperty(Document.prototype, "visibilityState", { get: () => (window.__hidden ? "hidden" : "visible") });
  });
  const asked = [];
  hidden.on("request", (r) => r.url().includes("/api/") && asked.push(new URL(r.url()).pathname));
  await hidden.goto(url);
  await hidden.waitForTimeout(1500);
  check(asked.length === 0, `a hidden page asked ${asked}`);
  await hidden.evaluate(() => {
    window.__hidden = false;
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await until(hidden, "#server-status", "Connected", 3000);
  await hidden.waitForTimeout(300);
  check(asked[0] === "/api/session" && asked.includes("/api/activity"), `a shown page asked ${asked}`);
  await hidden.close();

  for (const [answer, shown] of [
    [{ status: 200, contentType: "application/json", body: '{"ok":true,"result":{},"version":2}' },
     "This client and server use different API versions."],
    [{ status: 502, contentType: "text/html", body: "<html>proxy</html>" },
     "The server returned an unreadable response (HTTP 502)."],
  ]) {
    const odd = await watched(context);
    await odd.route("**/api/session", (route) => route.fulfill(answer));
    await odd.goto(url);
    await until(odd, "#notice", shown);
    await until(odd, "#server-status", "Reconnecting…");
    await odd.close();
  }

  // Without the fragment the page has no credential: it shows the refusal.
  const bare = await watched(context);
  await bare.goto(url.split("#")[0]);
  await until(bare, "#server-status", "Reconnecting…");
  await until(bare, "#notice", "request lacks a valid access credential");
  check(await bare.isDisabled("button[data-action=discover]"), "Discover is enabled without a connection");

  // A blocked WebAssembly module leaves a page that says so.
  const blocked = await context.newPage();
  await blocked.route("**/rudivedava_web_bg.wasm", (route) => route.abort());
  await blocked.goto(url);
  await until(blocked, "#server-status", "Client unavailable");
  check((await text(blocked, "#notice")) === "The WASM client could not load. Rebuild web-client/dist and reload this page.",
        "blocked notice");
} catch (error) {
  fail(String(error?.stack ?? error));
} finally {
  await browser.close();
  // Ctrl-C ends serve and its workers in order.
  const exited = once(server, "exit");
  server.kill("SIGINT");
  const timer = setTimeout(() => server.kill("SIGKILL"), 15000);
  await exited;
  clearTimeout(timer);
  rmSync(folder, { recursive: true, force: true });
}
if (failures.length) {
  console.error(failures.join("\n"));
  process.exit(1);
}
