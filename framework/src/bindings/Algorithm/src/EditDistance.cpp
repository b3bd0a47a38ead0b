#include "Algorithm/EditDistance.h"

#include <algorithm>
#include <vector>

size_t editDistance(const std::string& a, const std::string& b) {
  // One row of the (|a|+1) x (|b|+1) table at a time.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t upperLeft = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t upper = row[j];
      row[j] = a[i - 1] == b[j - 1] ? upperLeft : 1 + std::min({upper, row[j - 1], upperLeft});
      upperLeft = upper;
    }
  }
  return row[b.size()];
}
