#!/usr/bin/env python3
"""Serves a folder on http://127.0.0.1:PORT/ for the web page: Python's own static server with
the types a page of WebAssembly needs, whatever the machine's MIME table says, and no caching
(a rebuilt page is always the one loaded)."""
import argparse
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".html": "text/html",
        ".data": "application/octet-stream",
    }

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("folder")
    p.add_argument("port", type=int, help="0 picks a free port")
    p.add_argument("-v", action="store_true", help="log every request")
    a = p.parse_args()
    handler = functools.partial(Handler, directory=a.folder)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", a.port), handler)
    except OSError as e:
        sys.exit(f"serve: cannot listen on 127.0.0.1:{a.port}: {e.strerror}")
    server.verbose = a.v
    print(f"serving {a.folder} on http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
