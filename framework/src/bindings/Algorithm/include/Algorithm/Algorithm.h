// The script object "Algorithm" ("Algorithm_create"): speech synthesis and
// recognition through the speech service, placeholder scores of a spoken
// answer, and the candidate text closest to a text.
#pragma once

#include "Algorithm/SpeechService.h"
#include "runtime/ScriptObject.h"
#include "engine/asset.h"

class Algorithm : public engine::om::asset<Algorithm>, public runtime::ScriptObject {
 public:
  explicit Algorithm(SpeechService service);
  ~Algorithm() override;

  static engine::value create(const engine::value* argv);
  static const engine::om::passport_t& passport();

  // Each takes an options object with its inputs and "success"/"error".
  engine::value TTS(const engine::value& options);  // {text}
  engine::value spokenStatementScore(const engine::value& options);  // {data, statement, result}
  engine::value spokenScore(const engine::value& options);  // {data}
  engine::value ASR(const engine::value& options);  // {data}
  engine::value textSimilarity(const engine::value& options);  // {text, candidates}

 private:
  SpeechService service_;
};
