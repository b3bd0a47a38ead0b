// Text cryptography for pages: AES with the configured key and IV, RSA with
// the key files of the resource database, Base64. Native objects are made
// on first use; results are plain strings (bytes that are no text come
// back as a Uint8Array).
import { expose } from "../runtime/modules.js";
import { CONFIG } from "../config/config.js";
import { File } from "./file.js";

export const Ctypto = (function () {
  const made = {};
  const native = (kind) => made[kind] || (made[kind] = view.Security_create(Symbol.for(kind)));
  // The key and IV are read at each call: the configuration may change them.
  const aes = () => [CONFIG.AES_KEY, CONFIG.AES_IV];
  // A PEM key of "this://db/data/system/", or an error naming the file.
  function rsaKey(name) {
    const pem = File.loadFile("data/system/" + name);
    if (!pem) throw new Error("Ctypto: no key file data/system/" + name);
    return pem;
  }
  return {
    aesEncrypt: (plain) => native("AES").encrypt([plain, ...aes()]),
    aesDecrypt: (cipher) => native("AES").decrypt([cipher, ...aes()]),
    rsaEncrypt: (plain) => native("RSA").encrypt([plain, rsaKey("publicKey")]),
    rsaDecrypt: (cipher) => native("RSA").decrypt([cipher, rsaKey("privateKey")]),
    rsaSign: (plain) => native("RSA").rsaSignature([plain, rsaKey("privateKey")]),
    rsaRecover: (signature) => native("RSA").rsaRecover([signature, rsaKey("publicKey")]),
    base64Encode: (data) => native("BASE64").encrypt(data),
    base64Decode: (encoded) => native("BASE64").decrypt(encoded),
  };
})();

expose({ Ctypto });
