"""The page in headless Chromium: the editor as a page, its mouse and keys,
its sound, its songs in the browser, and its offline sound against the
program's own --render.

    test_page.py BUILD_WEB_DIR NATIVE_BUILD_DIR
"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

PAGE_DIR = NATIVE_DIR = None
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FONT = '/usr/share/consolefonts/default8x16.psf.gz'
NOTE, EMPTY = '\u266a', '\u2022'  # CP437 0x0D and 0x07 as the screen shows them


def console_glyph(ch):
    """The 16 rows of `ch` in console-data's PSF1 font, through its Unicode table."""
    b = gzip.open(FONT).read()
    assert b[0] == 0x36 and b[1] == 0x04
    count, height = (512 if b[2] & 1 else 256), b[3]
    table = 4 + count * height
    glyph, at, want = 0, table, ord(ch)
    while at + 2 <= len(b) and glyph < count:
        u = b[at] | b[at + 1] << 8
        at += 2
        if u == 0xFFFF:
            glyph += 1
        elif u == want:
            return list(b[4 + glyph * height:4 + (glyph + 1) * height])
    raise AssertionError('no glyph for %r' % ch)


class Page(unittest.TestCase):
    def setUp(self):
        self.server = cdp.serve(PAGE_DIR)
        self.url = self.server.__enter__()
        self.browser = cdp.Browser()

    def tearDown(self):
        self.browser.close()
        self.server.__exit__(None, None, None)

    def open_editor(self, suffix=''):
        self.browser.open(self.url + '/zimbral.html?no-intro' + suffix)
        self.browser.wait_for('window.zimbralScreenText && zimbralScreenText().includes("SCALE")',
                              what='the editor screen')

    def row(self, y):
        return self.browser.screen().split('\n')[y - 1]

    def wait_row(self, y, test, what, timeout=10):
        deadline = time.monotonic() + timeout
        while not test(self.row(y)):
            if time.monotonic() > deadline:
                self.fail('%s; row %d: %r' % (what, y, self.row(y)))
            time.sleep(0.05)

    def wait_text(self, text, timeout=10):
        self.browser.wait_for('zimbralScreenText().includes(%r)' % text, timeout,
                              what='%r on the screen' % text)

    def paint_row(self, y, first, last):
        b = self.browser
        x, py = b.cell_point(first, y)
        b.mouse('mouseMoved', x, py)
        b.mouse('mousePressed', x, py, 'left', 1)
        for c in range(first, last + 1):
            x, _ = b.cell_point(c, y)
            b.mouse('mouseMoved', x, py, 'left', 1)
        self.wait_row(y, lambda r: r[first - 1:last].count(NOTE) == last - first + 1,
                      'the drag paints every cell')
        b.mouse('mouseReleased', x, py, 'left', 0)

    def save_as(self, name):
        b = self.browser
        b.key('a')
        self.wait_text('Enter file name')
        b.type(name)
        b.key('Enter')
        self.browser.wait_for('!zimbralScreenText().includes("Enter file name") && '
                              '!zimbralScreenText().includes("Formatting")', what='the save')
        self.assertTrue(b.evaluate('zimbralSynced()'))

    def test_editor_shows_the_console_fonts_glyphs(self):
        self.open_editor()
        b = self.browser
        header = self.row(2)
        self.assertIn('ZIMBRAL', header)
        left, top, width, height = b.canvas_box()
        self.assertEqual((width % 640, height % 400), (0, 0), 'a whole scale')
        for ch, col, y in (('Z', header.index('ZIMBRAL'), 2), ('\u2550', 1, 1)):
            pixels = b.evaluate('Array.from(document.getElementById("screen").getContext("2d")'
                                '.getImageData(%d, %d, 8, 16).data)' % (col * 8, (y - 1) * 16))
            background = tuple(pixels[0:4]) if ch != '\u2550' else None
            rows = []
            for r in range(16):
                bits = 0
                for x in range(8):
                    p = tuple(pixels[(r * 8 + x) * 4:(r * 8 + x) * 4 + 4])
                    lit = p != background if background else p[0] + p[1] + p[2] > 3 * 0xCC
                    bits |= (0x80 >> x) if lit else 0
                rows.append(bits)
            self.assertEqual(rows, console_glyph(ch), 'the glyph of %r' % ch)

    def test_left_button_paints_and_right_button_erases(self):
        self.open_editor()
        b = self.browser
        self.assertEqual(self.row(8)[20], EMPTY)
        b.click_cell(21, 8)
        self.wait_row(8, lambda r: r[20] == NOTE, 'a click paints a note cell')
        b.click_cell(21, 8, 'right')
        self.wait_row(8, lambda r: r[20] == EMPTY, 'the right button erases it')
        # The context menu stays away from the page.
        self.assertTrue(b.evaluate('!document.getElementById("screen").dispatchEvent('
                                    'new MouseEvent("contextmenu", {cancelable: true}))'))

    def test_piano_keys_go_by_their_place_on_any_layout(self):
        self.open_editor()
        b = self.browser
        before = b.screen().count(NOTE)
        b.key('k')
        time.sleep(0.3)  # the key taken
        # A French keyboard: the key at Q's place types "a", no piano key; in
        # K mode it is the upper row's C, as on a US keyboard.
        b.key_at('KeyQ', 'a')
        b.wait_for('zimbralScreenText().split("\u266a").length - 1 > %d' % before,
                   what='a note put by the piano key')

    def test_play_starts_the_sound_and_the_playhead_moves(self):
        self.open_editor()
        b = self.browser
        self.assertNotEqual(b.evaluate('zimbralAudioState()'), 'running')
        self.paint_row(8, 17, 78)
        b.key('p')
        b.wait_for('zimbralAudioState() === "running"', what='the audio running')
        first = b.wait_for('zimbralPlayheadColumn() >= 0 && zimbralPlayheadColumn() + 1',
                           what='the playhead') - 1
        later = b.wait_for('zimbralPlayheadColumn() > %d && zimbralPlayheadColumn()' % (first + 4),
                           what='the playhead moving')
        self.assertGreater(later, first)
        self.wait_row(5, lambda r: '\u2193' in r, 'the playhead shown over the grid')

    def test_exit_ends_the_program_and_the_page_says_so(self):
        self.open_editor()
        b = self.browser
        b.key('x')
        self.wait_text('EXIT, are you sure ?')
        b.key('y')
        b.wait_for('zimbralEnded()', what='the program ended')
        self.assertIn('ended', b.evaluate('document.getElementById("status").textContent'))
        # Keys after the end go nowhere and break nothing.
        b.key('p')
        self.assertTrue(b.evaluate('zimbralEnded()'))

    def test_the_page_sounds_the_notes_pitch(self):
        self.open_editor()
        b = self.browser
        # Row 8, "Octive 4 C", sounds 131 Hz in the program's pitch table.
        self.assertIn('Octive 4 C', self.row(8))
        self.paint_row(8, 17, 78)
        b.key('p')
        b.wait_for('zimbralAudioState() === "running" && zimbralAudioRate() > 0')
        rate = b.evaluate('zimbralAudioRate()')
        data = cdp.from_base64url(b.evaluate('zimbralRecord(0.5)'))
        samples = [int.from_bytes(data[i:i + 2], 'little', signed=True)
                   for i in range(0, len(data), 2)]
        # After the first edge's ringing.
        rises = [i for i in range(1000, len(samples)) if samples[i - 1] < 0 <= samples[i]]
        self.assertGreater(len(rises), 50, 'a tone')
        hz = (len(rises) - 1) * rate / (rises[-1] - rises[0])
        self.assertAlmostEqual(hz, 1193182 / (1193182 // 131), delta=0.5)
        # A square of the synth's level: 0.2 of full scale either way.
        self.assertAlmostEqual(max(samples) / 32768, 0.2, delta=0.05)

    def test_leaving_with_an_unsaved_song_asks_and_keeps_it(self):
        self.open_editor()
        b = self.browser
        b.click_cell(33, 11)
        self.wait_row(11, lambda r: r[32] == NOTE, 'the note painted')
        b.events.clear()
        b.mark_page()
        b.post('Page.reload')
        dialog = b.wait_event('Page.javascriptDialogOpening')
        self.assertEqual(dialog['params']['type'], 'beforeunload')
        b.send('Page.handleJavaScriptDialog', accept=True)
        b.wait_new_page()
        b.wait_for('window.zimbralScreenText && zimbralScreenText().includes("SCALE")')
        self.assertEqual(b.evaluate('document.getElementById("status").textContent'),
                         'Your unsaved song was kept in RESCUE1.ZMB')
        b.key('l')
        self.wait_text('RESCUE1.ZMB')
        b.key('1')
        b.key('Enter')
        self.wait_row(11, lambda r: r[32] == NOTE, 'the rescued song')

    def test_saved_song_survives_a_reload_and_load_lists_it(self):
        self.open_editor()
        b = self.browser
        b.click_cell(30, 10)
        self.wait_row(10, lambda r: r[29] == NOTE, 'the note painted')
        self.save_as('TUNE')
        self.open_editor()
        self.assertEqual(self.row(10)[29], EMPTY, 'a new song after the reload')
        b.key('l')
        self.wait_text('TUNE.ZMB')
        b.key('1')
        b.key('Enter')
        self.wait_row(10, lambda r: r[29] == NOTE, 'the loaded song')
        self.wait_row(2, lambda r: 'TUNE.ZMB' in r, 'its name in the header')

    def test_write_offers_its_files_as_downloads(self):
        self.open_editor()
        b = self.browser
        with tempfile.TemporaryDirectory() as tmp:
            b.send('Browser.setDownloadBehavior', behavior='allow', downloadPath=tmp)
            self.paint_row(9, 20, 30)
            for number, name in (('3', 'TUNE.GRUB'), ('1', 'TUNE.WAV')):
                b.key('w')
                self.wait_text('Format 1 WAV')
                b.key(number)
                b.key('Enter')
                self.wait_text('Enter file name')
                b.type('TUNE')
                b.key('Enter')
                path = os.path.join(tmp, name)
                deadline = time.monotonic() + 20
                while not os.path.exists(path) or os.path.getsize(path) == 0:
                    self.assertLess(time.monotonic(), deadline, name + ' downloaded')
                    time.sleep(0.1)
            with open(os.path.join(tmp, 'TUNE.GRUB')) as f:
                self.assertTrue(f.read().startswith('GRUB_INIT_TUNE='))
            time.sleep(0.5)  # the download's last bytes
            with wave.open(os.path.join(tmp, 'TUNE.WAV')) as w:
                self.assertEqual(w.getframerate(), 48000)
                self.assertGreater(w.getnframes(), 48000 * 11 // 32)

    def test_shared_address_opens_the_song(self):
        self.open_editor()
        b = self.browser
        b.click_cell(40, 12)
        self.wait_row(12, lambda r: r[39] == NOTE, 'the note painted')
        b.evaluate('document.getElementById("share").click()')
        b.wait_for('location.hash.startsWith("#song=")', what='the song in the address')
        song = cdp.from_base64url(b.evaluate('location.hash.substring(6)'))
        self.assertGreater(len(song), 53)
        address = b.evaluate('location.href')
        # Another browser, with nothing stored: the address alone brings it.
        b.close()
        self.browser = cdp.Browser()
        self.browser.open(address)
        self.browser.wait_for('window.zimbralScreenText && zimbralScreenText().includes("SCALE")')
        self.wait_row(12, lambda r: r[39] == NOTE, 'the shared song')
        # An address that holds no song is said so, and the editor starts.
        self.browser.open('about:blank')
        self.browser.open(self.url + '/zimbral.html?no-intro#song=%%%')
        self.browser.wait_for('window.zimbralScreenText && zimbralScreenText().includes("SCALE")')
        self.assertIn('no song', self.browser.evaluate(
            'document.getElementById("status").textContent'))

    def test_dropped_midi_file_is_imported(self):
        with tempfile.TemporaryDirectory() as tmp:
            midi = os.path.join(tmp, 'MELODY.mid')
            subprocess.run(['csvmidi', os.path.join(SOURCE_DIR, 'tests/data/melody_format0.csv'),
                            midi], check=True)
            self.open_editor()
            b = self.browser
            document = b.send('DOM.getDocument')
            node = b.send('DOM.querySelector', nodeId=document['root']['nodeId'],
                          selector='#open')
            b.send('DOM.setFileInputFiles', nodeId=node['nodeId'], files=[midi])
            self.wait_row(2, lambda r: 'MELODY.ZMB' in r, 'the imported song loaded')
            self.assertIn(NOTE, b.screen())
            # Not a song: said beside the page; the editor goes on.
            junk = os.path.join(tmp, 'junk.txt')
            with open(junk, 'w') as f:
                f.write('not a song')
            b.send('DOM.setFileInputFiles', nodeId=node['nodeId'], files=[junk])
            b.wait_for('document.getElementById("status").textContent.includes("junk.txt")')
            self.assertIn('MELODY.ZMB', self.row(2))


    def test_song_file_dropped_on_the_page_is_loaded(self):
        with tempfile.TemporaryDirectory() as tmp:
            song = os.path.join(tmp, 'Demo1.zmb')
            shutil.copy(os.path.join(NATIVE_DIR, 'DEMO1.ZMB'), song)
            self.open_editor()
            b = self.browser
            x, y = b.cell_point(40, 12)
            data = {'items': [], 'files': [song], 'dragOperationsMask': 1}
            for kind in ('dragEnter', 'dragOver', 'drop'):
                b.send('Input.dispatchDragEvent', type=kind, x=x, y=y, data=data)
            self.wait_row(2, lambda r: 'DEMO1.ZMB' in r, 'the dropped song loaded')
            self.assertIn(NOTE, b.screen())
            # A file named as a song that is none: said beside the page, and
            # neither loaded nor kept.
            junk = os.path.join(tmp, 'JUNK.ZMB')
            with open(junk, 'wb') as f:
                f.write(b'no song at all' * 10)
            data['files'] = [junk]
            for kind in ('dragEnter', 'dragOver', 'drop'):
                b.send('Input.dispatchDragEvent', type=kind, x=x, y=y, data=data)
            b.wait_for('document.getElementById("status").textContent.includes("JUNK.ZMB")')
            self.assertIn('DEMO1.ZMB', self.row(2))
            b.key('l')
            self.wait_text('DEMO1.ZMB')
            self.assertNotIn('JUNK', b.screen())


class OfflineSound(unittest.TestCase):
    def test_page_sound_equals_the_render(self):
        song_path = os.path.join(NATIVE_DIR, 'DEMO1.ZMB')
        with open(song_path, 'rb') as f:
            song = f.read()
        with tempfile.TemporaryDirectory() as tmp:
            wav_path = os.path.join(tmp, 'demo1.wav')
            subprocess.run([os.path.join(NATIVE_DIR, 'zimbral'), '--render', song_path,
                            wav_path], check=True)
            with wave.open(wav_path) as w:
                self.assertEqual(w.getframerate(), 48000)
                native = w.readframes(w.getnframes())
        with cdp.serve(PAGE_DIR) as url, cdp.Browser() as b:
            b.open(url + '/zimbral.html?no-intro')
            b.wait_for('typeof window.zimbralRenderOffline === "function"')
            page = cdp.from_base64url(
                b.evaluate('zimbralRenderOffline(%r)' % cdp.base64url(song)))
        self.assertEqual(len(page), len(native))
        self.assertGreater(len(native), 48000 * 2)
        self.assertTrue(page == native, 'the page renders the same samples')


if __name__ == '__main__':
    PAGE_DIR = os.path.abspath(sys.argv.pop(1))
    NATIVE_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
