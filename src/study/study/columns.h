#pragma once
// The columns of results.csv: what a study's rows hold, named where a study
// file's conditions and every output read them.

#include <cstddef>
#include <string>
#include <vector>

namespace sweep {

// The columns of results.csv, in order. Columns only ever join at the end:
// scripts read them by place too.
const std::vector<std::string>& resultsColumns();

// The index of the column `name`, or the column count when there is none.
size_t columnOf(const std::string& name);

}  // namespace sweep
