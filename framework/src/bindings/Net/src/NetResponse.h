// How the end of a request reaches the script: "success" (status 200) or
// "error", then "complete", both with the status.
#pragma once

#include <string>

#include "System.Net.Curl/HttpResponse.h"
#include "System.Net.Curl/IHttpClient.h"
#include "runtime/ScriptEvents.h"
#include "engine/value.h"

// Nothing is raised when the token is there and cancelled. The success value
// follows "output" (a symbol): #string, #stream (undefined), #bytes, #json
// (the text as a JSON string literal), otherwise a symbol-kind text; for HEAD
// it is the map of answer headers. The error text is the answer's body, or
// the transfer's error text when the body is empty.
void deliverResponse(const runtime::LifeToken& life, const std::string& method, const engine::value& options,
                     const System::Net::Http::HttpResponse& response,
                     const System::Net::Http::CancelTokenPtr& token);
