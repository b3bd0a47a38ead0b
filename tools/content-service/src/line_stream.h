// Zstandard-compressed text lines, the form of the service's line streams.
#pragma once

#include <string>

struct LineStreamSpec {
  int count = 10;       // lines, each ending in a line feed
  int width = 40;       // the longest line's padding
  int frames = 1;       // the lines are split over this many Zstandard frames
  bool tail = false;    // a last piece without a line feed
  long longLine = 0;    // then a line of this many "y"
  bool corrupt = false; // bytes in the middle of the compressed data altered
};

// Line i (from 0) is "line-<i>-" followed by (i * 7 % (width + 1)) "x" and a
// line feed; the long line follows them, then the tail
// "tail-without-line-feed".
std::string lineStreamText(const LineStreamSpec& spec);
std::string compressLineStream(const LineStreamSpec& spec);
