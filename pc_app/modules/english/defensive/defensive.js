// Sound discrimination (`English.Defensive`, course type 2): the
// recognition screen with the word hidden ("--" on the track) until the
// pupil has answered.
import { makeRecognizeScreen } from "../recognize/recognize.js";
import { English } from "../index/model.js";

export const Defensive = makeRecognizeScreen("english-defensive", true);
English.Defensive = Defensive;

// The framework starts the page once its markup is shown.
export function show() {
  Defensive.init();
}
