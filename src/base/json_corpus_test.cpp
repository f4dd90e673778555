// The reader against the public JSON parsing corpus: y_ files are accepted, n_ files rejected, and
// i_ files decided by our own rules (invalid UTF-8 and lone surrogates read as U+FFFD and accepted;
// a byte-order mark or UTF-16 text rejected; numbers judged by their syntax; deep nesting
// accepted).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "base/json_read.h"

namespace ruvo::json {
namespace {

struct Empty {};
constexpr auto fieldsOf(const Empty*) { return fields(); }

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(RUVO_TESTDATA_DIR) / "JSONTestSuite" / "test_parsing";

// The implementation-defined files that our rules reject.
const std::set<std::string> kRejectedByUs = {
    "i_string_UTF-16LE_with_BOM.json",
    "i_string_utf16BE_no_BOM.json",
    "i_string_utf16LE_no_BOM.json",
    "i_structure_UTF-8_BOM_empty_object.json",
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(JsonCorpus, EveryFileDecidedAsExpected) {
  ASSERT_TRUE(fs::is_directory(kCorpus))
      << "the JSON parsing corpus is missing at " << kCorpus
      << ": the tests expect the shared/ folder beside the source tree (shared/testdata)";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kCorpus)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 318u);
  int right = 0;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const std::string text = readFile(file);
    const bool expected = name[0] == 'y' || (name[0] == 'i' && !kRejectedByUs.contains(name));
    // Embedded as the value of a member that no record knows, the decision must be the same.
    Empty record;
    const bool asMember = json::readJson("{\"zz\":" + text + "}", record);
    const bool whole = json::isValidJson(text);
    EXPECT_EQ(whole, expected);
    EXPECT_EQ(asMember, expected && !text.starts_with("\xEF\xBB\xBF"));
    right += whole == expected ? 1 : 0;
  }
  std::printf("JSON corpus: %d of %zu files decided as expected\n", right, files.size());
}

}  // namespace
}  // namespace ruvo::json
