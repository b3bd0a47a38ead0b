// Candidate frame paths for a 1280x720 picture whose every pixel changes,
// one per run (CANDIDATE), at the video's pace: a new picture every 40 ms,
// drawn in the next animation frame. Pictures are made ahead and handed in
// round, so the figures are the path's own cost: what the page does with
// a picture it holds, and WebKit's painting of the result.
//   put2d:     RGBA into an ImageData put on a 2D canvas (the element today)
//   put2dOpaque: the same on a canvas made without alpha
//   glRgba:    RGBA uploaded to a WebGL texture, drawn as a quad
//   glYuv:     Y, U and V planes uploaded to three WebGL textures, the colour
//              conversion in the fragment shader (0.375 of the bytes)
//   bitmap:    an ImageBitmap made from the ImageData, drawn on a 2D canvas
// Prints "QM_BENCH_START" and "QM_BENCH_END" on the console around the
// measured part, so the caller samples CPU over it alone.
const W = 1280, H = 720, PICTURES = 4;
const sleep = ms => new Promise(r => setTimeout(r, ms));
const canvas = document.createElement('canvas');
canvas.width = W;
canvas.height = H;
canvas.style.cssText = 'position:fixed;left:0;top:0;width:1280px;height:720px;z-index:10';
document.body.appendChild(canvas);

function glProgram(gl, fragment) {
  const shader = (type, source) => {
    const s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    return s;
  };
  const p = gl.createProgram();
  gl.attachShader(p, shader(gl.VERTEX_SHADER,
    'attribute vec2 p; varying vec2 t; void main() { t = vec2(p.x + 1.0, 1.0 - p.y) * 0.5; gl_Position = vec4(p, 0.0, 1.0); }'));
  gl.attachShader(p, shader(gl.FRAGMENT_SHADER, fragment));
  gl.linkProgram(p);
  gl.useProgram(p);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const at = gl.getAttribLocation(p, 'p');
  gl.enableVertexAttribArray(at);
  gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
  return p;
}

function glTexture(gl, unit, format, w, h) {
  gl.activeTexture(gl.TEXTURE0 + unit);
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  for (const [k, v] of [[gl.TEXTURE_MIN_FILTER, gl.LINEAR], [gl.TEXTURE_MAG_FILTER, gl.LINEAR],
                        [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]])
    gl.texParameteri(gl.TEXTURE_2D, k, v);
  gl.texImage2D(gl.TEXTURE_2D, 0, format, w, h, 0, format, gl.UNSIGNED_BYTE, null);
}

function rgbaPictures() {
  return Array.from({length: PICTURES}, (_, i) => {
    const image = new ImageData(W, H);
    const d = new Uint32Array(image.data.buffer);
    for (let p = 0; p < d.length; p++) d[p] = 0xFF000000 | ((p * 7 + i * 50) & 0xFFFFFF);
    return image;
  });
}

function yuvPictures() {
  return Array.from({length: PICTURES}, (_, i) => {
    const planes = new Uint8Array(W * H * 3 / 2);
    for (let p = 0; p < planes.length; p++) planes[p] = (p * 13 + i * 60) & 255;
    return planes;
  });
}

const paths = {
  put2d() {
    const context = canvas.getContext('2d');
    const pictures = rgbaPictures();
    return n => context.putImageData(pictures[n % PICTURES], 0, 0);
  },
  put2dOpaque() {
    const context = canvas.getContext('2d', {alpha: false});
    const pictures = rgbaPictures();
    return n => context.putImageData(pictures[n % PICTURES], 0, 0);
  },
  glRgba() {
    const gl = canvas.getContext('webgl', {alpha: false, antialias: false, depth: false});
    glProgram(gl, 'precision mediump float; varying vec2 t; uniform sampler2D s; void main() { gl_FragColor = texture2D(s, t); }');
    glTexture(gl, 0, gl.RGBA, W, H);
    const pictures = rgbaPictures();
    return n => {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, W, H, gl.RGBA, gl.UNSIGNED_BYTE, pictures[n % PICTURES].data);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    };
  },
  glYuv() {
    const gl = canvas.getContext('webgl', {alpha: false, antialias: false, depth: false});
    const p = glProgram(gl, 'precision mediump float; varying vec2 t; uniform sampler2D y, u, v; void main() {' +
      ' float Y = 1.1644 * (texture2D(y, t).r - 0.0627); float U = texture2D(u, t).r - 0.5; float V = texture2D(v, t).r - 0.5;' +
      ' gl_FragColor = vec4(Y + 1.5960 * V, Y - 0.3918 * U - 0.8130 * V, Y + 2.0172 * U, 1.0); }');
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    glTexture(gl, 0, gl.LUMINANCE, W, H);
    glTexture(gl, 1, gl.LUMINANCE, W / 2, H / 2);
    glTexture(gl, 2, gl.LUMINANCE, W / 2, H / 2);
    ['y', 'u', 'v'].forEach((name, unit) => gl.uniform1i(gl.getUniformLocation(p, name), unit));
    const pictures = yuvPictures();
    return n => {
      const planes = pictures[n % PICTURES];
      const sizes = [[W, H, 0], [W / 2, H / 2, W * H], [W / 2, H / 2, W * H * 5 / 4]];
      sizes.forEach(([w, h, at], unit) => {
        gl.activeTexture(gl.TEXTURE0 + unit);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, w, h, gl.LUMINANCE, gl.UNSIGNED_BYTE, planes.subarray(at, at + w * h));
      });
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    };
  },
  bitmap() {
    const context = canvas.getContext('2d');
    const pictures = rgbaPictures();
    return async n => {
      const b = await createImageBitmap(pictures[n % PICTURES]);
      context.drawImage(b, 0, 0);
      b.close();
    };
  },
};

const draw = paths[CANDIDATE]();
if (!draw) throw new Error('no such candidate ' + CANDIDATE);
// A picture is due every 40 ms; each animation frame draws the newest due
// one, so a path too slow for 25 per second shows fewer.
let drawn = 0, painted = 0, running = true, busy = false, start = 0;
const frame = async () => {
  if (!running) return;
  requestAnimationFrame(frame);
  const due = Math.floor((performance.now() - start) / 40);
  if (busy || due <= drawn) return;
  busy = true;
  await draw(due);
  drawn = due;
  painted++;
  busy = false;
};
await sleep(1000);  // start-up settles
console.log('QM_BENCH_START');
start = performance.now();
requestAnimationFrame(frame);
await sleep(SECONDS * 1000);
running = false;
console.log('QM_BENCH_END');
await sleep(1000);  // the caller notes the mark before the client ends
return {candidate: CANDIDATE, painted, due: Math.floor((performance.now() - start) / 40)};
