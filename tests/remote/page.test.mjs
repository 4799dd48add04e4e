// Loads the embedded browser client in Debian's Chromium (never a
// downloaded browser) and checks that it runs under the server's content
// security policy, presents its credential and shows the server's refusal
// without one. Arguments: the page host executable and a screenshot path.
import { spawn, execFileSync } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { createRequire } from "node:module";

// playwright-core lives in the dependency cache that scripts/setup.sh fills.
const { chromium } = createRequire(`${process.env.RDV_PLAYWRIGHT_MODULES}/`)("playwright-core");

const [host, screenshot] = process.argv.slice(2);
const fail = (message) => {
  console.error(message);
  process.exitCode = 1;
};

const server = spawn(host, [], { stdio: ["pipe", "pipe", "inherit"] });
const [url] = await once(createInterface({ input: server.stdout }), "line");
const browser = await chromium.launch({
  executablePath: execFileSync("sh", ["-c", "command -v chromium"]).toString().trim(),
  headless: true,
  args: ["--disable-gpu", "--no-sandbox"],
});
try {
  const context = await browser.newContext();
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
  });
  const page = await context.newPage();
  const problems = [];
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  page.on("pageerror", (e) => problems.push(String(e)));

  await page.goto(url);
  await page.waitForFunction(() => document.getElementById("server-status").textContent === "Connected", null, {
    timeout: 10000,
  });
  const camera = await page.textContent("#camera-list");
  if (!camera.includes("<Simulated> camera · sim:0")) fail(`camera list reads ${camera}`);
  if ((await page.getAttribute("#connection-dot", "class")) !== "dot") fail("connection dot is not online");
  await page.screenshot({ path: screenshot });
  const violations = await page.evaluate(() => window.__violations);
  if (violations.length) fail(`content security policy violations: ${violations}`);
  if (problems.length) fail(`console errors: ${problems.join("; ")}`);

  // Without the fragment the page has no credential: it shows the refusal.
  const bare = await context.newPage();
  await bare.goto(url.split("#")[0]);
  await bare.waitForFunction(() => document.getElementById("server-status").textContent === "Reconnecting…", null, {
    timeout: 10000,
  });
  const notice = await bare.textContent("#notice");
  if (!notice.includes("request lacks a valid access credential")) fail(`notice reads ${notice}`);

  // Actions this client does not carry out yet stay disabled.
  if (await page.isDisabled("button[data-action=refresh]")) fail("Refresh session is disabled while connected");
  if (!(await page.isDisabled("button[data-action=discover]"))) fail("Discover is enabled without an action");

  // A blocked WebAssembly module leaves a page that says so.
  const blocked = await context.newPage();
  await blocked.route("**/rudivedava_web_bg.wasm", (route) => route.abort());
  await blocked.goto(url);
  await blocked.waitForFunction(() => document.getElementById("server-status").textContent === "Client unavailable",
                                null, { timeout: 10000 });
  const blockedNotice = await blocked.textContent("#notice");
  if (blockedNotice !== "The WASM client could not load. Rebuild web-client/dist and reload this page.") {
    fail(`blocked notice reads ${blockedNotice}`);
  }
} finally {
  await browser.close();
  server.stdin.end();
}
