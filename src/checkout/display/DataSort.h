#pragma once
// The integer sort the overlay layout stacks its labels with.

#include <span>

// Sorts values[0 .. highIndex] in place, ascending or descending, by
// exchanging neighbours that are strictly out of order, so equal values keep
// their order. A high index past the end stops at the last value.
void SortIntArray(std::span<int> values, int highIndex, bool descending);
