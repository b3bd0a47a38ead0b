"""Loading a page module into the content frame from a test script: the
module runs once per run in the frame's own module map, as a screen's start
script would import it. Needs `w` (the content frame's window)."""

IMPORT_HELPER = """
const importModule = (path) => new Promise((resolve, reject) => {
  const script = w.document.createElement('script');
  script.type = 'module';
  script.nonce = w.QuillmarRuntime.nonce;
  script.src = w.QuillmarRuntime.resolve(path);
  script.addEventListener('load', () => { script.remove(); resolve(); });
  script.addEventListener('error', () => { script.remove(); reject(new Error('cannot import ' + path)); });
  w.document.head.appendChild(script);
});
"""
