"""The page's weight and start: build-web/'s files compressed (at most
2 MB), and the time from navigation to the first frame in headless
Chromium, against an anchor measured in the same run: a plain page that
paints one 640 x 400 canvas frame from an inline script.

    bench_web_page.py BUILD_WEB_DIR [RUNS]
"""
import gzip
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
import cdp  # noqa: E402

PAGE_FILES = ('zimbral.html', 'zimbral.js', 'zimbral.wasm', 'zimbral_audio.js')
LIMIT = 2 * 1024 * 1024
ANCHOR = """<!doctype html><canvas id="c" width="640" height="400"></canvas><script>
const c = document.getElementById('c').getContext('2d');
const image = c.createImageData(640, 400);
for (let i = 0; i < image.data.length; i += 4) image.data[i + 2] = image.data[i + 3] = 255;
c.putImageData(image, 0, 0);
window.zimbralFirstFrameAt = performance.now();
</script>"""


def first_frame_ms(browser, url):
    browser.open('about:blank')
    browser.open(url)
    return browser.wait_for('window.zimbralFirstFrameAt', 30)


def main():
    folder = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    sizes = {}
    for name in PAGE_FILES:
        with open(os.path.join(folder, name), 'rb') as f:
            data = f.read()
        sizes[name] = (len(data), len(gzip.compress(data, 9)))
    raw = sum(s[0] for s in sizes.values())
    packed = sum(s[1] for s in sizes.values())
    for name, (r, p) in sizes.items():
        print('%-18s %9d bytes, %9d gzip -9' % (name, r, p))
    print('%-18s %9d bytes, %9d gzip -9 (limit %d)' % ('page', raw, packed, LIMIT))

    with tempfile.TemporaryDirectory() as site:
        for name in PAGE_FILES:
            shutil.copy(os.path.join(folder, name), site)
        with open(os.path.join(site, 'anchor.html'), 'w') as f:
            f.write(ANCHOR)
        with cdp.serve(site) as url, cdp.Browser() as b:
            first_frame_ms(b, url + '/zimbral.html?no-intro')  # warms the cache
            page, anchor = [], []
            for _ in range(runs):
                anchor.append(first_frame_ms(b, url + '/anchor.html'))
                page.append(first_frame_ms(b, url + '/zimbral.html?no-intro'))
            # While the start-up show plays its songs: the longest the tab
            # went without a frame of its own, against a frame.
            b.open('about:blank')
            b.open(url + '/zimbral.html')
            gap = b.evaluate('''new Promise(done => {
                let last = performance.now(), most = 0;
                const end = last + 5000;
                function frame(t) {
                    most = Math.max(most, t - last);
                    last = t;
                    if (t < end) requestAnimationFrame(frame); else done(most);
                }
                requestAnimationFrame(frame);
            })''')
    print('longest frame gap while the demo plays: %.1f ms (%.2f frames of 60 Hz)'
          % (gap, gap / (1000 / 60)))
    p, a = statistics.median(page), statistics.median(anchor)
    print('first frame: page %.1f ms, anchor %.1f ms (medians of %d), ratio %.2f'
          % (p, a, runs, p / a))
    return 0 if packed <= LIMIT else 1


if __name__ == '__main__':
    sys.exit(main())
