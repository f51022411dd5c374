// A CSV export read back by column name, for tests: the metadata lines
// apart, a missing value as NaN.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace export_table {

// Rows keep the length of their own text line, so one may be shorter or longer than names; read
// values through column(), which gives NaN past a row's end.
struct Table {
  std::vector<std::string> names, metadata;
  std::vector<std::vector<double>> rows;
  std::vector<double> column(const std::string& name) const {
    const auto at = static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    // EXPECT_LT records the failure but does not return: for an unknown name the loop still runs,
    // with an index one past the last name.
    EXPECT_LT(at, names.size()) << "no column " << name;
    std::vector<double> v;
    for (const auto& row : rows) v.push_back(at < row.size() ? row[at] : NAN);
    return v;
  }
};

inline Table parse_csv(const std::string& text) {
  Table t;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      t.metadata.push_back(line);
      continue;
    }
    std::vector<std::string> fields;
    std::string f;
    std::istringstream cells(line);
    while (std::getline(cells, f, ',')) fields.push_back(f);
    // getline yields no field after a final comma: "1,2," splits into two, and this adds the
    // third, empty one, which becomes NaN.
    if (line.back() == ',') fields.push_back("");
    if (t.names.empty()) {
      t.names = fields;
      continue;
    }
    std::vector<double> row;
    for (const std::string& cell : fields) row.push_back(cell.empty() ? NAN : std::stod(cell));
    t.rows.push_back(row);
  }
  return t;
}

}  // namespace export_table
