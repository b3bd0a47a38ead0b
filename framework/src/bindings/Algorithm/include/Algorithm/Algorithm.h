// The script object "Algorithm" ("Algorithm_create"): speech synthesis and
// recognition through the speech service, placeholder scores of a spoken
// answer, and the candidate text closest to a text.
#pragma once

#include "Algorithm/SpeechService.h"
#include "runtime/ScriptEvents.h"
#include "sciter/asset.h"

class Algorithm : public sciter::om::asset<Algorithm> {
 public:
  explicit Algorithm(SpeechService service);
  ~Algorithm() override;

  static sciter::value create(const sciter::value* argv);
  static const sciter::om::passport_t& passport();

  // Each takes an options object with its inputs and "success"/"error".
  sciter::value TTS(const sciter::value& options);  // {text}
  sciter::value spokenStatementScore(const sciter::value& options);  // {data, statement, result}
  sciter::value spokenScore(const sciter::value& options);  // {data}
  sciter::value ASR(const sciter::value& options);  // {data}
  sciter::value textSimilarity(const sciter::value& options);  // {text, candidates}
  sciter::value destroy();

 private:
  SpeechService service_;
  runtime::LifeToken life_;
};
