/*
 * Declares the handler for the engine's data requests, its two results, the byte callback and the
 * archive opener.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
enum LoadResult { LOAD_OK = 0, LOAD_DISCARD = 1 };
using DataReady = std::function<void(const uint8_t* data, size_t size)>;
LoadResult onLoadData(const std::string& url, const DataReady& dataReady);
void openAppArchive(const unsigned char* data, size_t size);
