/*
 * Bubble-sorts the front part of a span in place.
 */
#include "checkout/display/DataSort.h"

#include <utility>

void SortIntArray(std::span<int> values, int highIndex, bool descending) {
  const int last = values.empty() ? -1
                   : highIndex < static_cast<int>(values.size())
                       ? highIndex
                       : static_cast<int>(values.size()) - 1;
  // An empty span gives last = -1 and a single value gives 0; neither has a neighbour to compare,
  // and values[i + 1] stays in range.
  if (last < 1) return;
  for (int pass = 0; pass <= last; ++pass) {
    for (int i = 0; i < last; ++i) {
      const bool outOfOrder = descending ? values[i] < values[i + 1] : values[i] > values[i + 1];
      if (outOfOrder) std::swap(values[i], values[i + 1]);
    }
  }
}
