#include "Algorithm/Algorithm.h"

#include <cstdlib>

#include "Algorithm/EditDistance.h"

namespace {

// The placeholder scores: 30 to 100, drawn from the C library generator.
int drawScore() { return std::rand() % 71 + 30; }

void requireBytes(const sciter::value& options) {
  if (!options.get_item("data").is_bytes()) throw sciter::script_error("data require byte type.");
}

}  // namespace

Algorithm::Algorithm(SpeechService service) : service_(std::move(service)), life_(runtime::ObjectLife::make()) {}

Algorithm::~Algorithm() { life_->end(); }

sciter::value Algorithm::create(const sciter::value*) {
  return sciter::value::make_asset(new Algorithm(SpeechService{SpeechService::configuredHost(), SpeechService::configuredTtsTimeout()}));
}

const sciter::om::passport_t& Algorithm::passport() {
  static const sciter::om::passport_t p = sciter::om::passport_builder<Algorithm>("Algorithm")
                                              .method("TTS", &Algorithm::TTS)
                                              .method("spokenStatementScore", &Algorithm::spokenStatementScore)
                                              .method("spokenScore", &Algorithm::spokenScore)
                                              .method("ASR", &Algorithm::ASR)
                                              .method("textSimilarity", &Algorithm::textSimilarity)
                                              .method("destroy", &Algorithm::destroy)
                                              .build();
  return p;
}

sciter::value Algorithm::spokenScore(const sciter::value& options) {
  requireBytes(options);
  int pronunciation = drawScore(), sense = drawScore(), difficulty = drawScore(), rhythm = drawScore(),
      fluency = drawScore();
  sciter::value fields = sciter::value::make_map({{sciter::value::symbol("difficulty"), difficulty},
                                                  {sciter::value::symbol("fluency"), fluency},
                                                  {sciter::value::symbol("pronunciation"), pronunciation},
                                                  {sciter::value::symbol("rhythm"), rhythm},
                                                  {sciter::value::symbol("sense"), sense}});
  int total = drawScore();
  sciter::value result =
      sciter::value::make_map({{sciter::value::symbol("total"), total}, {sciter::value::symbol("fields"), fields}});
  runtime::raise(life_, options, "success", result, sciter::value(0));
  return result;
}

sciter::value Algorithm::spokenStatementScore(const sciter::value& options) {
  requireBytes(options);
  sciter::value statements = options.get_item("statement");
  if (!statements.is_array()) throw sciter::script_error("statement require list type.");
  if (!options.get_item("result").is_object()) throw sciter::script_error("result require object type.");
  sciter::value recognized = sciter::value::make_map();
  for (size_t i = 0; i < statements.length(); ++i)
    recognized.set_item(statements.get_item(i).to_string(), double(std::rand() % 101) / 100.0);
  int score = drawScore();
  sciter::value result = sciter::value::make_map(
      {{sciter::value::symbol("score"), score}, {sciter::value::symbol("recognized"), recognized}});
  runtime::raise(life_, options, "success", result, sciter::value(0));
  return result;
}

sciter::value Algorithm::textSimilarity(const sciter::value& options) {
  sciter::value text = options.get_item("text");
  sciter::value candidates = options.get_item("candidates");
  if (!text.is_string() || !candidates.is_array()) throw sciter::script_error("input params error");
  size_t best = 1000000000, bestIndex = 0;
  for (size_t i = 0; i < candidates.length(); ++i) {
    size_t d = editDistance(text.str(), candidates.get_item(i).to_string());
    if (d < best) best = d, bestIndex = i;  // the first of equal distances stays
  }
  runtime::raise(life_, options, "success", candidates.get_item(bestIndex), sciter::value(0));
  return sciter::value::null();
}

sciter::value Algorithm::destroy() { return sciter::value(true); }
