#pragma once
// Table tests. A failure must say which row it came from: every loop over a table opens with
// SCOPED_TRACE(row.name), or SCOPED_TRACE(rowName(...)) with the fields that tell rows apart where
// they have no name. A parameterised test's PrintTo prints the same.

#include <gtest/gtest.h>

#include <cctype>
#include <span>
#include <string>

namespace ruvo::test {

/// `fields` as gtest prints values (texts quoted, control characters and invalid bytes escaped),
/// separated by ", ".
template <typename... Fields>
std::string rowName(const Fields&... fields) {
  std::string name;
  ((name += (name.empty() ? "" : ", ") + ::testing::PrintToString(fields)), ...);
  return name;
}

/// Names each instance of a parameterised test after its row's `name`, in the letters, digits and
/// underscores that gtest allows: INSTANTIATE_TEST_SUITE_P(..., RowTestName()).
struct RowTestName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    std::string name = info.param.name;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
  }
};

/// A row of a table for a function from text to text.
struct TextRow {
  std::string in, out;
};

/// Checks that `function` gives each row's `out` for its `in`.
template <typename Function>
void expectEachRow(const Function& function, std::span<const TextRow> rows) {
  for (const TextRow& row : rows) {
    SCOPED_TRACE(rowName(row.in));
    EXPECT_EQ(function(row.in), row.out);
  }
}

}  // namespace ruvo::test
