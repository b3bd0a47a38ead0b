// What the program's web-process extension gives pages from "this://"
// (docs/script-values.md, docs/script-services.md): the window functions on
// `view`, and the native objects their factories (`view.X_create`) answer.
// Read by scripts/check-pages.mjs; never loaded by a page.

/** A native object: its methods and events are the class's own. */
interface NativeObject {
  [member: string]: any;
  destroy(): any;
}

interface QuillmarGlobalConfig {
  FilePrefix: string;
  /** Only in the client's test mode. */
  testMode?: boolean;
}

interface QuillmarView {
  minimize(): void;
  maximize(): void;
  close(): void;
  fullscreen(on: boolean): void;
  move(x: number, y: number, width?: number, height?: number): void;
  transparent(on: boolean): void;
  home(): string;
  desktopDir(): string;
  globalConfig(): QuillmarGlobalConfig;
  addTimer(callback: () => void, ms: number, once: boolean | number): number;
  removeTimer(id: number): void;
  removeAllTimer(): void;
  threadTask(...args: any[]): any;
  fileModifyDateTime(path: string): any;
  closeScheduler(): void;
  fileRead(path: string): any;
  fileWrite(path: string, content: any): any;
  fileWritePrivate(path: string, content: any): any;
  fileCopy(from: string, to: string): any;
  fileExists(path: string): boolean;
  fileMakeDir(path: string): any;
  fileRemoveDir(path: string): any;
  fileUnlink(path: string): any;
  fileList(path: string): any;
  chooseFile(...args: any[]): any;
  appSettings(): Record<string, string>;
  Grpc_create(url: any): NativeObject;
  SDL_create(): NativeObject;
  MovieBehavior_create(element: Element): NativeObject;
  SQLite_create(): NativeObject;
  Compression_create(): NativeObject;
  Security_create(kind: any): NativeObject;
  Utils_create(): NativeObject;
  MQ_create(settings: any): NativeObject;
  Algorithm_create(): NativeObject;
  Net_create(settings: any): NativeObject;
  /** The updater's own functions (appIsRunning, killApp, ...) and the rest. */
  [name: string]: any;
}

declare var view: QuillmarView;

interface Window {
  view: QuillmarView;
  /** The module registry; only in the client's test mode. */
  QuillmarModules?: Record<string, unknown>;
}
