// Algorithm.TTS and Algorithm.ASR: one request to the speech service each,
// on the calling thread, over a client made for the call.
#include "Algorithm/Algorithm.h"
#include "System.Net.Curl/BinaryHttpBody.h"
#include "System.Net.Curl/CurlHttpClient.h"
#include "System.Net.Curl/FormHttpBody.h"

namespace {

using System::Net::Http::HttpResponse;

// Status 200 is the answer; anything else reports errorText.
void report(const runtime::LifeToken& life, const engine::value& options,
            const HttpResponse& response, const engine::value& answer) {
  if (response.status() == 200) {
    runtime::raise(life, options, "success", answer, engine::value(200));
    return;
  }
  runtime::raise(life, options, "error", engine::value::symbol(System::Net::Http::errorText(response)),
                 engine::value(int(response.status())));
}

System::Net::Http::HttpMessage getRequest() {
  System::Net::Http::HttpMessage headers;
  headers.setHeader("HttpMethod", "GET");
  return headers;
}

}  // namespace

engine::value Algorithm::TTS(const engine::value& options) {
  engine::value text = options.get_item("text");
  if (!text.is_string()) throw engine::script_error("require text");
  System::Net::Http::CurlHttpClient client;
  client.setTimeout(service_.ttsTimeout.count());
  auto* form = new System::Net::Http::FormHttpBody;
  form->addField("text", text.str());
  form->addField("Connection", "keep-alive");
  form->addField("get_voice_data", "true");
  HttpResponse response = client.request(service_.url(SpeechService::kSayPath), getRequest(), form, nullptr);
  const std::string audio = response.body();
  report(life(), options, response, engine::value::make_bytes(audio.data(), audio.size()));
  return engine::value::null();
}

engine::value Algorithm::ASR(const engine::value& options) {
  engine::value data = options.get_item("data");
  if (!data.is_bytes()) throw engine::script_error("data require byte type.");
  System::Net::Http::CurlHttpClient client;
  client.setTimeout(SpeechService::kAsrTimeout.count());
  auto* audio = new System::Net::Http::BinaryHttpBody;
  audio->setData(data.bytes().data(), data.bytes().size());
  HttpResponse response = client.request(service_.url(SpeechService::kAsrPath), getRequest(), audio, nullptr);
  report(life(), options, response, engine::value::symbol(response.body()));
  return engine::value::null();
}
