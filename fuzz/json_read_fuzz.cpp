// libFuzzer target for the JSON reader: any bytes, read into a record with every field kind, must
// not crash, and a successful read implies the plain validity check agrees.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json_read.h"

namespace {

struct Leaf {
  std::string Text;
  std::int64_t Number = 0;
};
constexpr auto fieldsOf(const Leaf*) {
  return ruvo::json::fields(ruvo::json::field<&Leaf::Text>("text"),
                            ruvo::json::field<&Leaf::Number>("number"));
}
struct Root {
  std::string Text;
  bool Flag = false;
  std::int64_t Number = 0;
  Leaf Nested;
  std::vector<Leaf> Items;
};
constexpr auto fieldsOf(const Root*) {
  namespace json = ruvo::json;
  return json::fields(json::field<&Root::Text>("text"), json::field<&Root::Flag>("flag"),
                      json::field<&Root::Number>("number"), json::field<&Root::Nested>("nested"),
                      json::field<&Root::Items>("items"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Root root;
  const bool read = ruvo::json::readJson(text, root);
  // A successful read means the text was valid JSON.
  const bool valid = ruvo::json::isValidJson(text);
  if (read && !valid) std::abort();
  // What is told a person agrees with the decision, and names a place inside the text or its end.
  const ruvo::json::TextProblem problem = ruvo::json::findTextProblem(text);
  if ((problem.kind == ruvo::json::TextProblem::kNone) != valid) std::abort();
  if (!valid && (problem.line == 0 || problem.column == 0 || problem.line > size + 1)) std::abort();
  return 0;
}
