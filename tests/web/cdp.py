"""Headless Chromium driven over its DevTools protocol, and the page's files
served on localhost, for the page's tests and benchmark."""
import base64
import contextlib
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.request

import websocket


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def serve(folder):
    """The folder on an HTTP server of localhost: yields its address."""
    handler = functools.partial(Quiet, directory=folder)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield 'http://127.0.0.1:%d' % server.server_address[1]
    finally:
        server.shutdown()
        server.server_close()


def chromium_binary():
    for name in ('chromium', 'chromium-browser', 'google-chrome'):
        path = shutil.which(name)
        if path:
            return path
    raise RuntimeError('no chromium (Debian: apt-get install chromium)')


class Browser:
    """One headless Chromium with a profile of its own; its first tab."""

    def __init__(self, timeout=30):
        self.profile = tempfile.mkdtemp(prefix='zimbral-chromium-')
        args = [chromium_binary(), '--headless=new', '--no-sandbox', '--disable-gpu',
                '--no-first-run', '--no-default-browser-check', '--disable-extensions',
                '--disable-background-networking', '--disable-sync', '--mute-audio',
                '--disable-component-update', '--disable-dev-shm-usage',
                '--user-data-dir=' + self.profile,
                '--remote-debugging-port=0', '--window-size=1400,1000', 'about:blank']
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.monotonic() + timeout
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.close()
                raise RuntimeError('chromium did not start')
            time.sleep(0.05)
        with open(port_file) as f:
            port = int(f.readline())
        pages = []
        while not pages:
            with urllib.request.urlopen('http://127.0.0.1:%d/json/list' % port) as r:
                pages = [t for t in json.load(r) if t['type'] == 'page']
            if not pages:
                if time.monotonic() > deadline:
                    self.close()
                    raise RuntimeError('chromium has no tab')
                time.sleep(0.05)
        self.timeout = timeout
        self.ws = websocket.create_connection(pages[0]['webSocketDebuggerUrl'], timeout=timeout)
        self.next_id = 0
        self.events = []
        self.send('Page.enable')
        self.send('Runtime.enable')

    def close(self):
        with contextlib.suppress(Exception):
            self.ws.close()
        if self.process.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.process.pid, 9)
        with contextlib.suppress(Exception):
            self.process.wait(10)
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, method, **params):
        self.next_id += 1
        mine = self.next_id
        self.ws.send(json.dumps({'id': mine, 'method': method, 'params': params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get('id') == mine:
                if 'error' in message:
                    raise RuntimeError('%s: %s' % (method, message['error']))
                return message.get('result', {})
            if 'method' in message:
                self.events.append(message)

    def post(self, method, **params):
        """Sends a command without waiting for its answer."""
        self.next_id += 1
        self.ws.send(json.dumps({'id': self.next_id, 'method': method, 'params': params}))

    def wait_event(self, method, timeout=10):
        """The next event of that name (one that came already, first)."""
        deadline = time.monotonic() + timeout
        while True:
            for i, e in enumerate(self.events):
                if e.get('method') == method:
                    return self.events.pop(i)
            self.ws.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                message = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                raise AssertionError('no %s within %s s' % (method, timeout))
            finally:
                self.ws.settimeout(self.timeout)
            if 'method' in message:
                self.events.append(message)

    def evaluate(self, expression, await_promise=True):
        r = self.send('Runtime.evaluate', expression=expression, returnByValue=True,
                      awaitPromise=await_promise)
        if 'exceptionDetails' in r:
            raise RuntimeError('%s: %s' % (expression, r['exceptionDetails']))
        return r['result'].get('value')

    def wait_for(self, expression, timeout=20, what=None):
        """Polls until the expression is truthy: its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError('timed out waiting for %s' % (what or expression))
            time.sleep(0.05)

    def mark_page(self):
        """Marks the document shown now, so that a new one can be told from it."""
        self.evaluate('window.zimbralOldDocument = true')

    def wait_new_page(self, timeout=20):
        self.wait_for('!window.zimbralOldDocument', timeout, what='the new document')

    def open(self, url):
        self.mark_page()
        self.send('Page.navigate', url=url)
        self.wait_new_page()

    def screen(self):
        return self.evaluate('window.zimbralScreenText ? zimbralScreenText() : ""')

    def canvas_box(self):
        return self.evaluate('(() => { const r = document.getElementById("screen")'
                             '.getBoundingClientRect(); return [r.left, r.top, r.width, '
                             'r.height]; })()')

    def cell_point(self, column, row):
        """The middle of screen cell (column, row), 1-based, in page coordinates."""
        left, top, width, height = self.canvas_box()
        return (left + (column - 0.5) * width / 80, top + (row - 0.5) * height / 25)

    def mouse(self, kind, x, y, button='none', buttons=0):
        self.send('Input.dispatchMouseEvent', type=kind, x=x, y=y, button=button,
                  buttons=buttons, clickCount=1 if kind != 'mouseMoved' else 0)

    def click_cell(self, column, row, button='left'):
        x, y = self.cell_point(column, row)
        bit = {'left': 1, 'right': 2}[button]
        self.mouse('mouseMoved', x, y)
        self.mouse('mousePressed', x, y, button, bit)
        time.sleep(0.15)  # the editor samples the mouse every 50 ms
        self.mouse('mouseReleased', x, y, button, 0)

    KEY_CODES = {'Enter': ('Enter', 13, '\r'), 'Escape': ('Escape', 27, ''),
                 'Backspace': ('Backspace', 8, '')}

    def key(self, key):
        """One key press: a character, or a key's name ('Enter', 'Escape')."""
        if key in self.KEY_CODES:
            code, vk, text = self.KEY_CODES[key]
        else:
            upper = key.upper()
            code = ('Key' + upper) if upper.isalpha() else ('Digit' + key if key.isdigit()
                                                          else 'Space' if key == ' ' else '')
            vk, text = ord(upper), key
        params = dict(key=key, code=code, windowsVirtualKeyCode=vk)
        self.send('Input.dispatchKeyEvent', type='keyDown', text=text, **params)
        self.send('Input.dispatchKeyEvent', type='keyUp', **params)

    def key_at(self, code, key):
        """A key press as a layout other than US gives it: the place `code`, typing `key`."""
        params = dict(key=key, code=code, windowsVirtualKeyCode=ord(key.upper()))
        self.send('Input.dispatchKeyEvent', type='keyDown', text=key, **params)
        self.send('Input.dispatchKeyEvent', type='keyUp', **params)

    def type(self, text, spacing=0.03):
        for ch in text:
            self.key(ch)
            time.sleep(spacing)


def base64url(data):
    return base64.urlsafe_b64encode(data).decode().rstrip('=')


def from_base64url(text):
    return base64.urlsafe_b64decode(text + '=' * (-len(text) % 4))
