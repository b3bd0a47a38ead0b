// Answers the window's requests for "this://app/" (the UI archive),
// "this://db/" (the resource database "res"), "this://data/" (files of the
// data folder in the working directory) and "res:" (resources of the
// executable). Every other URL is not found: these schemes are ours alone.
#pragma once

#include <cstddef>
#include <string>

#include "engine/resource_answer.h"

// url: UTF-8, already percent-decoded (the window's scheme handler decodes
// it before asking the frame). Scheme tests are exact, case-sensitive prefix
// tests. "this://app/", "this://data/" and "res:" are answered before the
// call returns; "this://db/" later, from the database's reading thread.
void onLoadData(const std::string& url, engine::resource_responder responder);

// Starts opening "res" on the database's reading thread now: deriving its
// key takes a while, which then passes while the pages load instead of
// holding up their first "this://db/" request.
void openResourceDb();

// Stops the reading thread before the process ends (a read in hand is
// finished, queued ones are answered not found); "this://db/" is not found
// after. A program that served "this://db/" calls it before it returns.
void closeResourceDb();

// The "res:", "this://app/" and "this://data/" branches of onLoadData (not
// found for any other URL).
engine::resource_answer loadAppResource(const std::string& url);

// Opens the archive that serves "this://app/", closing a previous one. The
// bytes must live as long as the process (the archive embedded in the
// executable).
void openAppArchive(const unsigned char* data, size_t size);
