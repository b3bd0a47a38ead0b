// Sound discrimination (`English.Defensive`, course type 2): the
// recognition screen with the word hidden ("--" on the track) until the
// pupil has answered.
English.Defensive = English.makeRecognizeScreen("english-defensive", true);
