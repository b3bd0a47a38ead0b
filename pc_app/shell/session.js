// What the screens share about the running session: the installed version,
// the online configuration, the signed-in pupil, their cached data and the
// theme. Screens change its members; the object itself stays the same.
import { expose } from "../runtime/modules.js";

export const Session = {
  localVersion: null,
  onlineConfig: null,
  user: null,
  userCache: null,
  theme: null,
};

expose({ Session });
