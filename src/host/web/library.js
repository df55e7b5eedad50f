// The page's side of the calls the program makes (see page.cpp, main.cpp):
// each hands over to a function the page's script sets on the module.
mergeInto(LibraryManager.library, {
  // Sleeps for `ms` milliseconds, handing the tab back to the browser; input
  // that comes meanwhile ends the sleep at once.
  web_sleep__deps: ['$Asyncify'],
  web_sleep: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) {
      var done = false;
      var finish = function() {
        if (done) return;
        done = true;
        clearTimeout(timer);
        Module['zimbralWake'] = null;
        wakeUp();
      };
      var timer = setTimeout(finish, ms);
      Module['zimbralWake'] = function() { Promise.resolve().then(finish); };
    });
  },
  web_present: function(rgba, width, height) {
    Module['zimbralPresent'](HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
  },
  web_audio_push: function(samples, count) {
    Module['zimbralAudioPush'](HEAPF32.slice(samples >> 2, (samples >> 2) + count));
  },
  web_share: function(song, bytes) {
    Module['zimbralShare'](HEAPU8.slice(song, song + bytes));
  },
  web_ended: function(status, message) {
    Module['zimbralEnded'](status, UTF8ToString(message));
  },
  // WRITE's WAV, rendered by a second instance of the program.
  web_render_wav__deps: ['$Asyncify'],
  web_render_wav: function(song, bytes, wavPath) {
    var data = HEAPU8.slice(song, song + bytes);
    var path = UTF8ToString(wavPath);
    return Asyncify.handleAsync(function() {
      return Module['zimbralRenderWav'](data).then(function(wav) {
        if (!wav) return 0;
        FS.writeFile(path, wav);
        return 1;
      }, function() { return 0; });
    });
  },
});
