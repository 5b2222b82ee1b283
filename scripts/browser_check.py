#!/usr/bin/python3
"""Plays video files in headless Chromium as a web page with a <video> element would, one
after another (muted, at four times speed), and prints one JSON line per file: whether it
played to its end, its picture size, duration, decoded and dropped frames. Exits 1 when a file
did not reach its end with pictures. Needs the distribution's chromium (not a test
dependency: run it by hand on the web presets' outputs).
Usage: scripts/browser_check.py FILE..."""
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading

PAGE = """<!doctype html><html><body><script>
const files = %s;
const results = [];
function one(i) {
  if (i >= files.length) {
    fetch("/result", {method: "POST", body: JSON.stringify(results)});
    return;
  }
  const v = document.createElement("video");
  v.muted = true; v.playbackRate = 4; v.preload = "auto";
  const r = {file: files[i]};
  const finish = (how) => {
    if (r.end) return;
    r.end = how; r.width = v.videoWidth; r.height = v.videoHeight;
    r.duration = v.duration; r.position = v.currentTime;
    r.error = v.error ? v.error.code + " " + v.error.message : "";
    const q = v.getVideoPlaybackQuality();
    r.frames = q.totalVideoFrames; r.dropped = q.droppedVideoFrames;
    results.push(r); v.remove(); one(i + 1);
  };
  v.addEventListener("ended", () => finish("ended"));
  v.addEventListener("error", () => finish("error"));
  setTimeout(() => finish("timeout"), 60000);
  v.src = "/file/" + i; document.body.appendChild(v);
  v.play().catch(e => { r.play = String(e); });
}
one(0);
</script></body></html>"""


def main():
    files = [os.path.abspath(f) for f in sys.argv[1:]]
    if not files:
        print(__doc__, file=sys.stderr)
        return 2
    outcome = {"results": []}

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            if self.path == "/":
                body = (PAGE % json.dumps([os.path.basename(f) for f in files])).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            if self.path.startswith("/file/"):
                self.path = files[int(self.path[6:])]
                self.directory = "/"
                return super().do_GET()
            self.send_error(404)

        def translate_path(self, path):
            return path

        def do_POST(self):
            body = self.rfile.read(int(self.headers["Content-Length"]))
            self.send_response(200)
            self.end_headers()
            outcome["results"] = json.loads(body)
            threading.Thread(target=server.shutdown).start()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    with tempfile.TemporaryDirectory() as profile:
        chrome = subprocess.Popen(
            ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu",
             "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + profile,
             "http://127.0.0.1:%d/" % port],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        timer = threading.Timer(90 * len(files), server.shutdown)
        timer.start()
        server.serve_forever()
        timer.cancel()
        chrome.kill()
        chrome.wait()
    ok = len(outcome["results"]) == len(files)
    for r in outcome["results"]:
        print(json.dumps(r))
        ok = ok and r["end"] == "ended" and r["width"] > 0 and r["frames"] > 0
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
