/*
 * Walks a value and its schema together, depth first, and stops at the first disagreement,
 * returned as text; an empty text means the value holds. A schema the check cannot handle mostly
 * throws instead, so it is not mistaken for a bad value. The place in the value starts as "$" and
 * grows by ".name" and "[i]" on the way down, while $ref goes back to the definitions of the whole
 * schema. A separate helper turns the data objects of the output back into bytes.
 */
#include "tests/support/json_schema.h"

#include <regex.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace trawl::testing {
namespace {

using nlohmann::json;

// A name listed here is accepted without further question, so add one only together with its test
// in Check, or it is silently ignored. $schema, $id, title and description constrain nothing, and
// $defs is read only through $ref.
const std::set<std::string> kKnownKeywords = {"$schema",
                                              "$id",
                                              "title",
                                              "description",
                                              "$defs",
                                              "type",
                                              "const",
                                              "enum",
                                              "required",
                                              "properties",
                                              "additionalProperties",
                                              "items",
                                              "oneOf",
                                              "allOf",
                                              "minimum",
                                              "maximum",
                                              "pattern",
                                              "$ref"};

// The parsed form decides: 3 is both an integer and a number, while 3.0 is a number only.
bool HasType(const json& value, const std::string& type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "integer") return value.is_number_integer();
  if (type == "number") return value.is_number();
  if (type == "boolean") return value.is_boolean();
  if (type == "null") return value.is_null();
  throw std::runtime_error("schema: unknown type " + type);
}

}  // namespace

JsonSchema JsonSchema::FromFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return JsonSchema(json::parse(text.str()));
}

std::string JsonSchema::Check(const json& value) const { return Check(value, schema_, "$"); }

std::string JsonSchema::Check(const json& value, const json& schema,
                              const std::string& where) const {
  // Comes before the constraints, so an unknown keyword throws whether or not the value would
  // hold. Nested schemas are examined only when a value reaches them.
  for (const auto& [keyword, _] : schema.items()) {
    if (kKnownKeywords.count(keyword) == 0) {
      throw std::runtime_error("schema: keyword the check does not know: " + keyword);
    }
  }
  // The target is checked in addition to the keywords beside the $ref, not in their place.
  // "#/$defs/hit" looks up "hit"; another form of reference throws.
  if (schema.contains("$ref")) {
    const std::string ref = schema["$ref"];
    const std::string prefix = "#/$defs/";
    if (ref.rfind(prefix, 0) != 0) throw std::runtime_error("schema: $ref " + ref);
    const std::string name = ref.substr(prefix.size());
    if (std::string why = Check(value, schema_["$defs"].at(name), where); !why.empty()) return why;
  }
  // The type must be a single name; a list of types throws in the conversion to a string.
  if (schema.contains("type") && !HasType(value, schema["type"])) {
    return where + ": not of type " + schema["type"].get<std::string>() + ": " + value.dump();
  }
  if (schema.contains("const") && value != schema["const"]) {
    return where + ": " + value.dump() + " is not " + schema["const"].dump();
  }
  if (schema.contains("enum")) {
    bool found = false;
    for (const json& allowed : schema["enum"]) found = found || value == allowed;
    if (!found) return where + ": " + value.dump() + " is none of " + schema["enum"].dump();
  }
  // Both limits are inclusive: a minimum of 0 admits 0 and rejects -1. Values that are not numbers
  // pass, as type is what excludes them.
  if (value.is_number()) {
    if (schema.contains("minimum") && value < schema["minimum"]) {
      return where + ": " + value.dump() + " below the minimum";
    }
    if (schema.contains("maximum") && value > schema["maximum"]) {
      return where + ": " + value.dump() + " above the maximum";
    }
  }
  if (value.is_string() && schema.contains("pattern")) {
    // POSIX extended expressions cover the schema's patterns; the library's
    // own regex trips the sanitizer build's uninitialised-use warning.
    regex_t pattern;
    if (regcomp(&pattern, schema["pattern"].get<std::string>().c_str(), REG_EXTENDED | REG_NOSUB) !=
        0) {
      return where + ": the schema's pattern " + schema["pattern"].dump() + " does not compile";
    }
    // The result is kept so that the pattern is freed on either outcome. A match may lie anywhere:
    // "ab" accepts "xaby", while "^ab$" does not.
    const bool matched = regexec(&pattern, value.get<std::string>().c_str(), 0, nullptr, 0) == 0;
    regfree(&pattern);
    if (!matched) {
      return where + ": " + value.dump() + " does not match " + schema["pattern"].dump();
    }
  }
  if (value.is_object()) {
    if (schema.contains("required")) {
      for (const json& name : schema["required"]) {
        if (!value.contains(name.get<std::string>())) {
          return where + ": no " + name.get<std::string>() + " in " + value.dump();
        }
      }
    }
    // The empty default lets a schema without properties take the same path, with each member then
    // counting as unlisted.
    const json properties = schema.value("properties", json::object());
    for (const auto& [name, member] : value.items()) {
      if (properties.contains(name)) {
        if (std::string why = Check(member, properties[name], where + "." + name); !why.empty()) {
          return why;
        }
      } else if (schema.contains("additionalProperties") && !schema["additionalProperties"]) {
        // Reached only when additionalProperties is false; if it is absent, unlisted members pass
        // unchecked.
        return where + ": unexpected member " + name;
      }
    }
  }
  if (value.is_array() && schema.contains("items")) {
    for (size_t i = 0; i < value.size(); ++i) {
      // The index goes into the place, so a reason reads like "$[2].name: ...". An empty array
      // passes.
      const std::string at = where + "[" + std::to_string(i) + "]";
      if (std::string why = Check(value[i], schema["items"], at); !why.empty()) return why;
    }
  }
  if (schema.contains("allOf")) {
    for (const json& part : schema["allOf"]) {
      if (std::string why = Check(value, part, where); !why.empty()) return why;
    }
  }
  if (schema.contains("oneOf")) {
    int holds = 0;
    std::string reasons;
    // Every choice is tried even after one holds, because a second one holding is also a failure.
    // With three choices of which two hold, the text says 2 and lists the one reason collected.
    for (const json& choice : schema["oneOf"]) {
      const std::string why = Check(value, choice, where);
      if (why.empty()) {
        ++holds;
      } else {
        reasons += "\n  " + why;
      }
    }
    if (holds != 1) {
      return where + ": holds to " + std::to_string(holds) + " of the choices, not one" + reasons;
    }
  }
  return "";
}

// When both members are present, text wins. Without either, at() throws.
std::string JsonDataBytes(const json& data) {
  if (data.contains("text")) return data["text"].get<std::string>();
  const std::string base64 = data.at("bytes").get<std::string>();
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // An empty string passes and gives no bytes.
  if (base64.size() % 4 != 0) throw std::runtime_error("base64 of a length not a multiple of 4");
  std::string bytes;
  uint32_t group = 0;
  int bits = 0;
  for (const char c : base64) {
    if (c == '=') break;
    const size_t digit = kDigits.find(c);
    if (digit == std::string::npos) throw std::runtime_error("not a base64 digit");
    group = group << 6 | static_cast<uint32_t>(digit);
    bits += 6;
    // Each digit adds six bits, and a byte leaves as soon as eight are waiting. "TWE=" has digits
    // 19, 22 and 4: after the second, 12 bits give 77 (M) and leave 4; after the third, 10 give 97
    // (a) and leave 2, which the padding drops. Older bits stay in group, so the mask is needed.
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((group >> bits) & 0xFF));
    }
  }
  return bytes;
}

std::string JsonSchemaPath() {
  return std::string(TRAWL_SOURCE_DIR) + "/docs/trawl-json.schema.json";
}

}  // namespace trawl::testing
