/*
 * Implements the script object's methods. spokenScore and spokenStatementScore check their inputs,
 * then return random placeholder scores without using the audio. textSimilarity picks the
 * candidate with the smallest byte edit distance. Each passes its result to the options' "success"
 * through runtime::raise, and the scoring methods also return it. create builds the object with
 * the speech service's configured host and synthesis timeout, and passport exposes five methods to
 * scripts.
 */
#include "Algorithm/Algorithm.h"

#include <cstdlib>

#include "Algorithm/EditDistance.h"

namespace {

// The placeholder scores: 30 to 100, drawn from the C library generator.
int drawScore() { return std::rand() % 71 + 30; }

void requireBytes(const engine::value& options) {
  // Every scoring method calls this first, so a bad data field throws a script error before any
  // score is drawn.
  if (!options.get_item("data").is_bytes()) throw engine::script_error("data require byte type.");
}

}  // namespace

Algorithm::Algorithm(SpeechService service) : service_(std::move(service)) {}

Algorithm::~Algorithm() = default;

engine::value Algorithm::create(const engine::value*) {
  return engine::value::make_asset(new Algorithm(SpeechService{SpeechService::configuredHost(), SpeechService::configuredTtsTimeout()}));
}

const engine::om::passport_t& Algorithm::passport() {
  static const engine::om::passport_t p =
      runtime::scriptObjectPassport(engine::om::passport_builder<Algorithm>("Algorithm")
                                        .method("TTS", &Algorithm::TTS)
                                        .method("spokenStatementScore", &Algorithm::spokenStatementScore)
                                        .method("spokenScore", &Algorithm::spokenScore)
                                        .method("ASR", &Algorithm::ASR)
                                        .method("textSimilarity", &Algorithm::textSimilarity));
  return p;
}

engine::value Algorithm::spokenScore(const engine::value& options) {
  requireBytes(options);
  // The fields and the total are drawn independently; the total is not computed from the fields.
  int pronunciation = drawScore(), sense = drawScore(), difficulty = drawScore(), rhythm = drawScore(),
      fluency = drawScore();
  engine::value fields = engine::value::make_map({{engine::value::symbol("difficulty"), difficulty},
                                                  {engine::value::symbol("fluency"), fluency},
                                                  {engine::value::symbol("pronunciation"), pronunciation},
                                                  {engine::value::symbol("rhythm"), rhythm},
                                                  {engine::value::symbol("sense"), sense}});
  int total = drawScore();
  engine::value result =
      engine::value::make_map({{engine::value::symbol("total"), total}, {engine::value::symbol("fields"), fields}});
  // raise gets the "success" key with the result and 0.
  runtime::raise(life(), options, "success", result, engine::value(0));
  return result;
}

engine::value Algorithm::spokenStatementScore(const engine::value& options) {
  requireBytes(options);
  engine::value statements = options.get_item("statement");
  if (!statements.is_array()) throw engine::script_error("statement require list type.");
  // result must be an object, but it is only checked and never read.
  if (!options.get_item("result").is_object()) throw engine::script_error("result require object type.");
  engine::value recognized = engine::value::make_map();
  for (size_t i = 0; i < statements.length(); ++i)
    recognized.set_item(statements.get_item(i).to_string(), double(std::rand() % 101) / 100.0);
  int score = drawScore();
  engine::value result = engine::value::make_map(
      {{engine::value::symbol("score"), score}, {engine::value::symbol("recognized"), recognized}});
  runtime::raise(life(), options, "success", result, engine::value(0));
  return result;
}

engine::value Algorithm::textSimilarity(const engine::value& options) {
  engine::value text = options.get_item("text");
  engine::value candidates = options.get_item("candidates");
  if (!text.is_string() || !candidates.is_array()) throw engine::script_error("input params error");
  // With an empty candidates list no distance is computed, bestIndex stays 0 and item 0 of the
  // empty array goes to success.
  size_t best = 1000000000, bestIndex = 0;
  for (size_t i = 0; i < candidates.length(); ++i) {
    // For text "cat" and candidates ["cart", "dog"] the distances are 1 and 3, so "cart" is passed
    // to success.
    size_t d = editDistance(text.str(), candidates.get_item(i).to_string());
    if (d < best) best = d, bestIndex = i;  // the first of equal distances stays
  }
  runtime::raise(life(), options, "success", candidates.get_item(bestIndex), engine::value(0));
  return engine::value::null();
}

