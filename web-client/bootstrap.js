import createRudivedava from "./rudivedava_web.js";

try {
  const client = await createRudivedava({
    locateFile: (path) => (path.endsWith(".wasm") ? "rudivedava_web_bg.wasm" : path),
  });
  client.start();
} catch (error) {
  const notice = document.getElementById("notice");
  notice.textContent = "The WASM client could not load. Rebuild web-client/dist and reload this page.";
  notice.className = "message error";
  document.getElementById("server-status").textContent = "Client unavailable";
  document.getElementById("connection-dot").className = "dot offline";
}
