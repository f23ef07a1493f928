// Checks JSON values against a JSON Schema, for the tests of trawl --json.
//
// The values and the schema are parsed by nlohmann::json; the check knows
// the keywords the schema in docs/trawl-json.schema.json uses (type,
// const, enum, required, properties, additionalProperties: false, items,
// oneOf, allOf, minimum, maximum, pattern, and $ref to "#/$defs/NAME"),
// and fails on any other keyword, so that the schema can grow only with
// the check.
#ifndef TESTS_SUPPORT_JSON_SCHEMA_H_
#define TESTS_SUPPORT_JSON_SCHEMA_H_

#include <string>

#include <nlohmann/json.hpp>

namespace trawl::testing {

class JsonSchema {
 public:
  // Reads the schema file at path; throws when it cannot be read or parsed.
  static JsonSchema FromFile(const std::string& path);

  // "" when value holds to the schema, else where and why it does not.
  std::string Check(const nlohmann::json& value) const;

 private:
  explicit JsonSchema(nlohmann::json schema) : schema_(std::move(schema)) {}
  std::string Check(const nlohmann::json& value, const nlohmann::json& schema,
                    const std::string& where) const;

  nlohmann::json schema_;
};

// The schema file of the tree (docs/trawl-json.schema.json).
std::string JsonSchemaPath();

// The exact bytes a data object ({"text": ...} or {"bytes": base64})
// carries; throws on anything else.
std::string JsonDataBytes(const nlohmann::json& data);

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_JSON_SCHEMA_H_
